# An exception ends the run with its traceback; the run loop carries on.
def fail():
    raise ValueError("bad value")

print("before")
fail()
