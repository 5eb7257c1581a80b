# An uncaught exception prints its traceback with the line of each frame
# and the runner exits with status 1.
def inner(n):
    if n == 0:
        raise ValueError("deep enough")
    return inner(n - 1)

def outer():
    print("before")
    inner(2)
    print("not reached")

outer()
