# atexit: callbacks run newest first after the program's own output, with
# their arguments; a raising callback prints its traceback and the earlier
# ones still run; unregister drops every registration of that function.
import atexit


def f():
    print("f")


def g(*args, **kwargs):
    print("g", args, sorted(kwargs.items()))


def h():
    print("h raises")
    raise ValueError("in h")


class C:
    def method(self):
        print("method")


print("register returns the function:", atexit.register(f) is f)
atexit.register(g, 1, 2, key="v")
atexit.register(f)
atexit.register(print, "bye", end="!\n")
atexit.register(h)


@atexit.register
def decorated():
    print("decorated")


def dropped():
    print("dropped: not printed")


atexit.register(dropped)
atexit.register(dropped)
atexit.unregister(dropped)
c = C()
atexit.register(c.method)
atexit.unregister(c.method)  # a new bound method each time: matches nothing
atexit.unregister(len)  # never registered: ignored

try:
    atexit.register(5)
except TypeError as e:
    print("TypeError:", e)
print("end of the program")
