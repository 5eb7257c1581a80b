# traceback: print_exception and format_exception with the exception's own
# traceback, a given one, none, a limit, and chained exceptions left out.
import traceback


def inner():
    raise ValueError("deep")


def middle():
    inner()


def outer():
    middle()


try:
    outer()
except ValueError as e:
    err = e

print("-- whole")
traceback.print_exception(err)
print("-- limit=1, the outermost entry")
traceback.print_exception(err, limit=1)
print("-- limit=-1, the innermost entry")
traceback.print_exception(err, limit=-1)
print("-- limit=0 without value and tb: whole")
traceback.print_exception(err, limit=0)
print("-- value and tb None: no traceback")
traceback.print_exception(err, err, None)
print("-- value and its tb, limit 0: no traceback")
traceback.print_exception(None, err, err.__traceback__, limit=0)
print("-- the type as the first argument, with value and tb")
traceback.print_exception(ValueError, err, err.__traceback__, limit=2)

print("-- format_exception")
lines = traceback.format_exception(err)
print(type(lines).__name__, len(lines), lines[0].endswith("ValueError: deep\n"))
print(lines[0] == "".join(traceback.format_exception(err, chain=True)))


def chained():
    try:
        outer()
    except ValueError as e:
        raise KeyError("outer") from e


try:
    chained()
except KeyError as e:
    kerr = e

print("-- chained")
traceback.print_exception(kerr, limit=1)
print("-- chain=False")
cause, tb = kerr.__cause__, kerr.__traceback__
traceback.print_exception(kerr, chain=False, limit=1)
print("cause and traceback kept:", kerr.__cause__ is cause, kerr.__traceback__ is tb, type(cause).__name__)
traceback.print_exception(kerr, kerr, None)
print("traceback kept after a tb of None:", kerr.__traceback__ is tb)

print("-- to a file")
import io

buf = io.StringIO()
traceback.print_exception(err, file=buf, limit=-1)
print(repr(buf.getvalue()))

print("-- errors")
for label, call in [
    ("value without tb", lambda: traceback.print_exception(err, err)),
    ("format with file", lambda: traceback.format_exception(err, file=buf)),
    ("not an exception", lambda: traceback.print_exception(5)),
    ("tb not a traceback", lambda: traceback.print_exception(err, err, 5)),
    ("file that cannot be written", lambda: traceback.print_exception(err, file=5)),
]:
    try:
        call()
    except Exception as e:
        print(label, type(e).__name__ + ":", e)
