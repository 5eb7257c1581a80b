# Raising and catching along every path of the exception type tests: native
# types, classes derived from them (single and multiple bases, mixins with a
# native part), handlers matched by base class and by tuple, exceptions made
# by the runtime with the same message many times and with messages of
# several lengths, and raising what is no exception.


class Mixin:
    pass


class AppError(Exception):
    pass


class Both(Mixin, AppError):
    pass


class Deep(Both):
    pass


class NotAnException:
    pass


def catch(make):
    try:
        raise make()
    except (IndexError, Both) as e:
        return "IndexError/Both", type(e).__name__
    except LookupError as e:
        return "LookupError", type(e).__name__, e.args
    except AppError as e:
        return "AppError", type(e).__name__
    except Exception as e:
        return "Exception", type(e).__name__, str(e)


makers = [ValueError, KeyError, lambda: IndexError(3), AppError, Both, lambda: Deep("k"),
          lambda: StopIteration(1), NotAnException, lambda: 42, lambda: NotAnException()]
for make in makers:
    print(catch(make))


def runtime_errors():
    seen = {}
    for i in range(300):
        try:
            k = i % 6
            if k == 0:
                1 // 0
            elif k == 1:
                [][i]
            elif k == 2:
                int("x%d" % (i % 3))
            elif k == 3:
                {}[i % 2]
            elif k == 4:
                None.missing
            else:
                "abc".index("z", 0, 1 + i % 2)
        except Exception as e:
            key = (type(e).__name__, str(e))
            seen[key] = seen.get(key, 0) + 1
    for key in sorted(seen):
        print(key, seen[key])


runtime_errors()


def long_message():
    # A text longer than the kept ones, and one made with arguments.
    for i in range(3):
        try:
            int("1" * 5, 1 + i)
        except ValueError as e:
            print("ValueError", e)
    for i in range(3):
        try:
            "{}{0}".format(1, 2) if i != 1 else ",".join([i])
        except (ValueError, TypeError) as e:
            print(type(e).__name__, e)


long_message()


class Unready(Exception):
    def __init__(self):
        self.note = "set before the base"
        print("subclass of exception before base init:", isinstance(self, Exception))


def unready():
    try:
        raise Unready()
    except Unready as e:
        print("caught", e.note, e.args)


unready()


def chained():
    try:
        try:
            raise Deep("inner")
        except Both as e:
            raise AppError("outer") from e
    except AppError as e:
        print(type(e.__cause__).__name__, e.__cause__.args, e.__context__ is e.__cause__, e.__suppress_context__)
    try:
        try:
            {}["a"]
        except KeyError:
            raise Both
    except AppError as e:
        print(type(e.__context__).__name__, e.__context__.args, e.__cause__)


chained()


def cause_checks():
    # raise ... from on a class derived from an exception type sets the cause
    # and suppresses the context as on a built-in exception, and refuses a
    # cause that is no exception the same way.
    for make in (AppError, ValueError):
        for cause in (None, KeyError(1), 5):
            try:
                raise make("x") from cause
            except Exception as e:
                print(type(e).__name__, repr(e.__cause__), e.__suppress_context__)


cause_checks()


def reraise_keeps_traceback(n):
    e = None
    for i in range(n):
        try:
            try:
                raise AppError(i)
            except AppError as inner:
                e = inner
                raise
        except AppError:
            pass
    return e.args


print(reraise_keeps_traceback(50))
