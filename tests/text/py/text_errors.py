# What this system says where it differs from CPython: its messages and
# the repr rule for bytes.
def show(fn):
    try:
        print(fn())
    except IndexError as e:
        print("IndexError:", e)
    except LookupError as e:
        print("LookupError:", e)
    except UnicodeError as e:
        print("UnicodeError:", e)
    except ValueError as e:
        print("ValueError:", e)
    except TypeError as e:
        print("TypeError:", e)
    except NotImplementedError as e:
        print("NotImplementedError:", e)
    except MemoryError:
        print("MemoryError")


show(lambda: repr(b"\x80'"))
show(lambda: ("\u00e9".isalpha(), "\u00c9".lower(), "\u00a0x y".split()))
show(lambda: b"\x01\xab".hex(""))
show(lambda: "abc".center(-1))
show(lambda: "abc"[3])
show(lambda: "abc"[1.0])
show(lambda: "abc"[::2])
show(lambda: b"abc"[3])
show(lambda: b"abc"["x"])
show(lambda: "abc".index("x"))
show(lambda: b"abc".find(256))
show(lambda: "abc".find(b"a"))
show(lambda: b"abc".count(98))
show(lambda: ",".join(["a", 1]))
show(lambda: "abc".partition(""))
show(lambda: "a,b".split(""))
show(lambda: "a b".rsplit(None, 1))
show(lambda: b"".fromhex("0 1"))
show(lambda: "\u00e9".encode("ascii"))
show(lambda: str(b"ab", "latin-1"))
show(lambda: bytes("abc"))
show(lambda: bytes(5, 6))
show(lambda: bytes([1, 256]))
show(lambda: 1 in "abc")
show(lambda: "%s %s" % (1,))
show(lambda: "%d" % (1, 2))
show(lambda: "%(a)s" % (1,))
show(lambda: "%y" % 1)
show(lambda: "%c" % "ab")
show(lambda: "{}{}".format(1))
show(lambda: "{0}{}".format(1, 2))
show(lambda: "{a.b}".format(a=1))
show(lambda: "{".format())
show(lambda: "}".format())
show(lambda: "{0!r x}".format(1))
show(lambda: "{:q}".format(1))
show(lambda: "{:s}".format(1))
show(lambda: "{:+s}".format(1))
show(lambda: "{:=5}".format("a"))
# A field wider than the heap fails at once, not after growing for minutes.
show(lambda: "{:1000000000}".format(1))
show(lambda: len("{:100000}".format(1)))
