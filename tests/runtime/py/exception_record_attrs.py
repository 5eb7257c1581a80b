# Storing __cause__, __context__, __suppress_context__ and __traceback__ on
# an instance of a class derived from an exception type sets the exception's
# own record, as on a built-in exception: reads give it back, a cause
# suppresses the context, a value that is no exception is refused, and the
# printed chain follows what was stored.
import traceback


class AppError(Exception):
    def __init__(self, msg):
        super().__init__(msg)
        self.note = "kept"


class Sub(AppError):
    pass


def show(e):
    print(type(e).__name__, repr(e.__cause__), repr(e.__context__), e.__suppress_context__, e.note,
          "__cause__" in e.__dict__, "__context__" in e.__dict__)


for make in (AppError, Sub):
    e = make("a")
    show(e)
    e.__context__ = KeyError("ctx")
    show(e)
    e.__cause__ = ValueError("why")
    show(e)
    e.__suppress_context__ = False
    show(e)
    e.__cause__ = None
    show(e)
    setattr(e, "__context__", None)
    show(e)
    for name in ("__cause__", "__context__", "__traceback__"):
        try:
            setattr(e, name, 5)
        except TypeError as err:
            print(name, "TypeError:", err)
    show(e)
    e.__traceback__ = None
    print("__traceback__", type(e.__traceback__).__name__)
    try:
        del e.__cause__
    except AttributeError:
        print("del __cause__: AttributeError")

def raise_and_print(err, during_key_error):
    try:
        try:
            if during_key_error:
                {}["k"]
        except KeyError:
            raise err
        raise err
    except AppError as e:
        show(e)
        traceback.print_exception(e)


# The cause set by hand is the chain printed, not the context of the raise;
# a context set by hand, with no cause, is printed as the context.
caused = AppError("outer")
caused.__cause__ = ValueError("set by hand")
raise_and_print(caused, True)
with_context = AppError("plain")
with_context.__context__ = OSError("earlier")
raise_and_print(with_context, False)

# Other attributes of such an instance stay its own.
e = Sub("x")
e.code = 3
print(e.code, e.__dict__, e.args)

# object.__setattr__ reaches the record too (a class's own __setattr__ calls
# it), and a bad value is refused there as well.
class Logged(Exception):
    def __setattr__(self, name, value):
        print("setattr", name)
        object.__setattr__(self, name, value)


e = Logged("l")
e.__cause__ = ValueError("via object")
e.tag = 1
print(repr(e.__cause__), e.__suppress_context__, e.__dict__)
object.__setattr__(e, "__context__", KeyError("k"))
object.__setattr__(e, "__suppress_context__", False)
print(repr(e.__context__), e.__suppress_context__, e.__dict__)
try:
    object.__setattr__(e, "__cause__", 5)
except TypeError as err:
    print("TypeError:", err)


# Stores made in __init__ before the base __init__ has made the record are
# kept by the record made afterwards, whether the base __init__ is called
# or the constructor's arguments make it; running the base __init__ again
# keeps the chain.
class Early(Exception):
    def __init__(self, cause, call_base):
        self.__context__ = KeyError("early context")
        self.__cause__ = cause
        self.note = "kept"
        if call_base:
            super().__init__("early")
            super().__init__("again")


for call_base in (True, False):
    e = Early(OSError("early cause"), call_base)
    print(e.args, repr(e.__cause__), repr(e.__context__), e.__suppress_context__, e.__dict__)
try:
    raise Early(OSError("printed cause"), True)
except Early as e:
    traceback.print_exception(e)
print("done")
