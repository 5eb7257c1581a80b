# Shared by the programs of this directory.


def report(f):
    """Prints what f answers, or the type and text of what it raises."""
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)
