# A MemoryError made on a heap too full for its message's text has an empty
# message: str(), print(), repr() and the traceback show it without reading
# through a null pointer.  The heap is filled to a few different levels so
# that one of them leaves room for the message's record but not its text.
import io
import json
import traceback

data = list(range(2000))
shapes = set()


def dumps_on_full_heap(freed):
    # In a function: its names are locals, whose stores need no memory.
    hog = None
    try:
        while True:
            hog = [hog, bytearray(1000)]
    except MemoryError:
        pass
    try:
        while True:
            hog = (hog,)
    except MemoryError:
        pass
    while freed:  # no allocation from here on: the heap is full
        hog = hog[0]
        freed -= 1
    try:
        json.dumps(data)
    except MemoryError as e:
        return e
    return None


for freed in range(1, 13):
    err = dumps_on_full_heap(freed)
    if err is None:
        continue
    text = str(err)
    printed = io.StringIO()
    print(err, file=printed)
    trace = io.StringIO()
    traceback.print_exception(err, file=trace)
    last = trace.getvalue().splitlines()[-1]
    if err.args == ():
        shapes.add("no message")
        assert (text, repr(err)) == ("", "MemoryError()"), repr(err)
    elif err.args == ("",):
        shapes.add("empty message")
        assert (text, repr(err)) == ("", "MemoryError('',)"), repr(err)
    else:
        shapes.add("message")
        assert text.startswith("memory allocation failed, allocating "), text
    assert printed.getvalue() == text + "\n", printed.getvalue()
    assert last == "MemoryError: " + text, last
    err = text = printed = trace = last = None
print("an empty message among them:", "empty message" in shapes)
print("still running")
