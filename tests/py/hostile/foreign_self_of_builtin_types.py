# Methods of the built-in types taken from the type or its __dict__ and
# called on an object of another type: a TypeError, never a method reading
# the wrong object as its own.  A subclass's object is accepted.
calls = (
    ("list.append", lambda: list.append(5, 1)),
    ("list __dict__ append", lambda: list.__dict__["append"](5, 1)),
    ("dict __dict__ keys", lambda: dict.__dict__["keys"]("ab")),
    ("dict __dict__ get", lambda: dict.__dict__["get"]([1], 0)),
    ("str __dict__ upper", lambda: str.__dict__["upper"](b"ab")),
    ("bytearray __dict__ append", lambda: bytearray.__dict__["append"](5, 1)),
    ("set __dict__ add", lambda: set.__dict__["add"]([], 1)),
    ("bytes __dict__ find", lambda: bytes.__dict__["find"]("ab", b"a")),
    ("tuple __dict__ index", lambda: tuple.__dict__["index"]([1], 1)),
)
for name, call in calls:
    try:
        call()
        print(name, "no error")
    except TypeError:
        print(name, "TypeError")


class Stolen:
    append = list.__dict__["append"]


try:
    Stolen().append(1)
    print("stolen method no error")
except TypeError:
    print("stolen method TypeError")


class L(list):
    pass


class D(dict):
    pass


items = L()
list.append(items, 3)
list.__dict__["append"](items, 4)
d = D(a=1)
print(list(items), sorted(dict.keys(d)), dict.__dict__["get"](d, "a"))
