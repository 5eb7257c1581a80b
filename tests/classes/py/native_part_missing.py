# An instance whose native part was never made (its class's __new__ answers
# object.__new__(cls), and nothing calls the base __init__) refuses every
# operation that would hand the native part to native code.


def report(name, f):
    try:
        print(name, f())
    except Exception as e:
        print(name, type(e).__name__, e)


class L(list):
    def __new__(cls, *args):
        return object.__new__(cls)


lst = L([1, 2])
print(type(lst) is L, isinstance(lst, list))
report("getitem", lambda: lst[0])


def store():
    lst[0] = 1


report("setitem", store)
report("iter", lambda: [x for x in lst])
report("len", lambda: len(lst))
report("bool", lambda: bool(lst))
report("repr", lambda: repr(lst))
report("str", lambda: str(lst))
report("add", lambda: lst + [3])
report("radd", lambda: [3] + lst)
report("eq", lambda: lst == [])
report("contains", lambda: 1 in lst)
report("hash", lambda: hash(lst))
report("append", lambda: lst.append(3))
report("extend", lambda: [].extend(lst))
report("unbound", lambda: L.append(lst, 3))
# Members of the instance itself still work.
lst.note = "ok"
print(lst.note)


class B(bytearray):
    def __new__(cls):
        return object.__new__(cls)


buf = B()
report("buffer", lambda: bytes(buf))
report("memoryview", lambda: memoryview(buf))
report("bytearray method", lambda: buf.append(1))


class Meta(type):
    def __new__(cls, *args):
        return object.__new__(cls)


meta = Meta()
report("call", lambda: meta())


class E(Exception):
    def __new__(cls, *args):
        return object.__new__(cls)


def raise_it():
    raise E()


report("raise", raise_it)
report("args", lambda: E().args)


# The base __init__ through super makes the native part after all.
class Fixed(list):
    def __new__(cls, *args):
        return object.__new__(cls)

    def __init__(self, *args):
        super().__init__(*args)


f = Fixed((5, 6))
print(f, len(f), f[1], [x * 2 for x in f])


# Inside __init__, before the base __init__ runs, the native part is missing.
class Early(list):
    def __init__(self, items):
        report("early", lambda: len(self))
        super().__init__(items)
        report("late", lambda: len(self))


Early([1, 2, 3])
