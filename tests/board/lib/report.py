# Helpers for board test programs, put on the drive as /lib/report.py by
# the directive "# board: lib report".


def attempt(what, fn):
    """Prints what, then fn's result or the exception it raised."""
    try:
        print(what, fn())
    except Exception as e:
        print(what, type(e).__name__, e)


def setitem(obj, index, value):
    """obj[index] = value, for attempt's lambdas."""
    obj[index] = value


def delitem(obj, index):
    """del obj[index], for attempt's lambdas."""
    del obj[index]


DEINIT = "Object has been deinitialized and can no longer be used. Create a new object."


def outcome(f):
    """What calling f came to: "ok", "deinit" for the deinitialised-object
    error, else the exception's type and message."""
    try:
        f()
        return "ok"
    except ValueError as e:
        return "deinit" if str(e) == DEINIT else "ValueError " + str(e)
    except Exception as e:
        return type(e).__name__ + " " + str(e)
