# Exit callbacks run newest first after the program's own output and before
# the code-done notice; a raising one prints its traceback and the earlier
# ones still run.  After Ctrl-D the next run starts with no callbacks and no
# asyncio context from the first run.
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import atexit
import _asyncio

try:
    open("/ran").close()
    first = False
except OSError:
    first = True

if first:
    with open("/ran", "w") as f:
        f.write("1")
    ctx = {}
    ctx["cur_task"] = _asyncio.Task(None, ctx)

    def boom():
        raise ValueError("in a callback")

    atexit.register(print, "registered first")
    atexit.register(boom)
    atexit.register(print, "bye", end="!\n")
    print("first run")
else:
    t = _asyncio.Task(None)
    iter(t)
    try:
        next(t)
    except RuntimeError as e:
        print("second run:", e)
