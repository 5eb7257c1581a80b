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
