# Helpers for board test programs, put on the drive as /lib/report.py by
# the directive "# board: lib report".


def attempt(what, fn):
    """Prints what, then fn's result or the exception it raised."""
    try:
        print(what, fn())
    except Exception as e:
        print(what, type(e).__name__, e)
