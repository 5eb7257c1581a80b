# % and str.format with integers and strings: fill, align, sign, width,
# precision, grouping and conversions.  Prints what CPython prints.
print("%d|%5d|%-5d|%05d|%+d|% d|%.3d" % (-42, 42, 42, -42, 5, 5, 7))
print("%x %X %#x %#o %o" % (255, 255, 255, 8, 8))
print("%s|%.2s|%5s|%-5s|%r" % ("abc", "abc", "ab", "cd", "it's"))
print("%c%c|%5c|%-3c|" % (65, "z", "a", 66))
print("%*d|%-*d|" % (4, 1, 3, 2), "%d" % 3.9, "%d" % -3.9, "%%")
print("%(a)s %(a)s %(b)d" % {"a": 1, "b": 2}, "%s" % [1, 2], "%s" % ((1, 2),))
print(b"%s|%r|%d" % (b"ab", b"ab", 10))
print("{}-{}".format(1, "a"), "{1}{0}{1}".format(1, 2), "{0}{0}".format(7), "{x}/{y}".format(x=1, y="b"))
print("{{}}{{x}}".format(), "{}".format(True), "{:}".format(True), "{:d}".format(True))
print("{!r}".format("a"), "{!r:>5}".format("a"), "{:{}}|".format("a", 3), "{0:{1}{2}}|".format(5, ">", 3))
print("{:5}|{:5}|{:>5}|{:^5}|{:<5}|".format(42, "ab", "ab", "ab", "ab"))
print("{:*^7}|{:-^6}|{:05}|{:05}|{:x<4}|{:=6}|".format("ab", "ab", -3, "a", 7, -3))
print("{:+d} {: d} {:-d}".format(5, 5, 5), "{:b} {:o} {:x} {:X}".format(10, 10, 10, 10))
print("{:#b} {:#o} {:#x} {:#X}".format(10, 10, 10, 10), "{:,} {:_}".format(1234567, 1234567))
print("{:.2}|{:.3s}|{:c}|{:c}".format("abc", "abcd", 0x263A, 65))


def error_kind(fn):
    try:
        fn()
    except IndexError:
        return "IndexError"
    except KeyError:
        return "KeyError"
    except OverflowError:
        return "OverflowError"
    except ValueError:
        return "ValueError"
    except TypeError:
        return "TypeError"
    return "no error"


for fmt, args in (("{}{}", (1,)), ("{0}{}", (1, 2)), ("{}{0}", (1, 2)), ("{x}", ()), ("{", ()), ("}", ()),
                  ("{!x}", (1,)), ("{:q}", (1,)), ("{:s}", (1,)), ("{:d}", ("a",)), ("{:+s}", (1,)),
                  ("{:=5}", ("a",))):
    print(fmt, error_kind(lambda: fmt.format(*args)))
for fmt, arg in (("%s %s", (1,)), ("%d", (1, 2)), ("%(a)s", (1,)), ("%(a", {}), ("abc%", 1), ("%y", 1),
                 ("%c", "ab"), ("%c", 0x110000), ("%x", 1.0)):
    print(fmt, error_kind(lambda: fmt % arg))
