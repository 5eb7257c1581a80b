# For loops over each kind of iterator, and generators stepped, sent into,
# thrown into and closed from loops: the direct stepping of iterators with a
# next function must end, raise and resume exactly as the general path.


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration(99)
        self.n -= 1
        return self.n


class ListIter(list):
    pass


def gen(n):
    for i in range(n):
        yield i
    return "done"


def boom(n):
    yield n
    raise KeyError(n)


def loops():
    out = []
    for src in ([1, 2], (3, 4), "ab", range(2), {5: 0}, {7}, b"\x08", ListIter([9]), Countdown(2), gen(2),
                iter([10]), enumerate("x"), zip("y", "z"), map(abs, [-1]), reversed([1, 2])):
        for x in src:
            out.append(x)
    print(out)


def raising():
    try:
        for x in boom(3):
            print("got", x)
    except KeyError as e:
        print("KeyError", e.args)
    g = gen(1)
    print(list(g), list(g))
    try:
        next(g)
    except StopIteration as e:
        print("exhausted", e.args)


def nested_break():
    total = 0
    for a in gen(4):
        for b in gen(4):
            if b > a:
                break
            total += a * b
    print("total", total)


def running():
    def me():
        yield g.send(None)
    g = me()
    try:
        next(g)
    except ValueError as e:
        print("ValueError", e)


def delegate():
    def inner():
        got = yield 1
        print("inner got", got)
        try:
            yield 2
        except IndexError:
            print("inner caught IndexError")
        return "inner result"

    def outer():
        r = yield from inner()
        print("outer got", r)
        yield from Countdown(2)

    g = outer()
    print(next(g), g.send("s"), g.throw(IndexError), next(g))
    try:
        next(g)
    except StopIteration as e:
        print("stop", e.args)
    g = outer()
    next(g)
    g.close()
    print("closed", list(g))


def stop_inside():
    def bad():
        yield 1
        raise StopIteration("x")

    try:
        for x in bad():
            print("bad", x)
    except RuntimeError as e:
        print("RuntimeError", e)


def comprehension_forms():
    print(sum(x * x for x in gen(5)), [y for y in Countdown(3)], {k: k for k in "ab"}, set(gen(3)))


loops()
raising()
nested_break()
running()
delegate()
stop_inside()
comprehension_forms()
