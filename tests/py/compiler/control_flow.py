# Control flow through exception blocks, loops and generators: break,
# continue and return through finally and with, handlers inside loops,
# generators closed or thrown into; output must equal CPython's.

def finally_overrides():
    try:
        return "try"
    finally:
        return "finally"
print(finally_overrides())

def break_in_finally():
    for i in range(5):
        try:
            if i == 2:
                raise ValueError("dropped by break")
        finally:
            if i == 2:
                break
    return i
print(break_in_finally())

def continue_in_finally():
    seen = []
    for i in range(4):
        try:
            if i % 2:
                continue
            seen.append(i)
        finally:
            seen.append("f%d" % i)
    return seen
print(continue_in_finally())

def nested_unwind():
    log = []
    for i in range(3):
        try:
            for j in range(3):
                try:
                    if j == 1:
                        break
                    if i == 1:
                        continue
                    log.append((i, j))
                finally:
                    log.append("inner")
        finally:
            log.append("outer")
        if i == 2:
            return log
print(nested_unwind())

def handler_in_loop():
    out = []
    for v in [1, 0, 2, "x", 4]:
        try:
            out.append(10 // v)
        except ZeroDivisionError:
            out.append("zero")
            continue
        except TypeError as e:
            out.append(type(e).__name__)
            break
        else:
            out.append("ok")
        finally:
            out.append("|")
    return out
print(handler_in_loop())

def with_unwinds():
    class Ctx:
        def __init__(self, log, name):
            self.log = log
            self.name = name
        def __enter__(self):
            self.log.append("enter " + self.name)
        def __exit__(self, *exc):
            self.log.append("exit " + self.name)
    log = []
    for i in range(3):
        with Ctx(log, "a%d" % i), Ctx(log, "b%d" % i):
            if i == 0:
                continue
            if i == 1:
                break
    return log
print(with_unwinds())

def return_from_nested_with():
    class Ctx:
        def __enter__(self):
            return self
        def __exit__(self, *exc):
            print("exit", exc[0])
    with Ctx():
        with Ctx():
            return "value"
print(return_from_nested_with())

def reraise_in_handler():
    try:
        try:
            raise KeyError("first")
        except KeyError:
            raise ValueError("second")
    except ValueError as e:
        return type(e.__context__).__name__
print(reraise_in_handler())

def gen_with_cleanup():
    try:
        yield 1
        yield 2
    finally:
        print("generator cleaned up")
g = gen_with_cleanup()
print(next(g))
g.close()

def gen_catches():
    while True:
        try:
            got = yield
        except ValueError as e:
            print("thrown in:", e)
            yield "recovered"
        else:
            print("sent in:", got)
g = gen_catches()
next(g)
g.send("hello")
print(g.throw(ValueError("boom")))

def gen_return():
    yield 1
    return "result"
def delegate():
    value = yield from gen_return()
    yield value
print(list(delegate()))

def counted_loop_variants(n):
    out = []
    for i in range(n, 0, -1):
        out.append(i)
    for i in range(-3):
        out.append("never")
    for i in range(2, n):
        out.append(i * 10)
    else:
        out.append("else")
    return out
print(counted_loop_variants(4))

def while_with_else(limit):
    n = 0
    while n < limit:
        n += 1
        if n == 10:
            break
    else:
        return "exhausted at %d" % n
    return "broke at %d" % n
print(while_with_else(3), while_with_else(20))

class Registry:
    items = []
    def register(f, items=items):
        items.append(f.__name__)
        return f
    @register
    def first(self):
        pass
    @register
    def second(self):
        pass
print(Registry.items)

bases = (Exception,)
class Dynamic(*bases):
    pass
print(issubclass(Dynamic, Exception))
