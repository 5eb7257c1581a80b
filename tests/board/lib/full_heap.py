# A MemoryError from json.dumps on a heap filled to a chosen level, and the
# checks that it prints in every form (the message may have been cut to
# nothing, or left out, for lack of room).
import io
import json

import traceback

DATA = list(range(2000))


def fill_heap():
    """Fills the heap, large blocks first and then the smallest, and
    answers the chain that holds it: the heap is full while it is kept.
    Store it in a name that exists already (a new global may need room)."""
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
    return hog


def dumps_on_full_heap(freed):
    """The MemoryError of json.dumps with the heap full but for `freed`
    small blocks, or None when json.dumps found room.  Its names are
    locals, whose stores need no memory."""
    hog = fill_heap()
    while freed:  # no allocation from here on: the heap is full
        hog = hog[0]
        freed -= 1
    err = None
    try:
        json.dumps(DATA)
    except MemoryError as e:
        err = e
    hog = None
    return err


def message_shape(err):
    """Checks str(), print(), repr() and the traceback of err against each
    other; answers "message", "empty message" or "no message"."""
    text = str(err)
    printed = io.StringIO()
    print(err, file=printed)
    trace = io.StringIO()
    traceback.print_exception(err, file=trace)
    assert printed.getvalue() == text + "\n", printed.getvalue()
    assert trace.getvalue().splitlines()[-1] == "MemoryError: " + text, trace.getvalue()
    if err.args == ():
        assert (text, repr(err)) == ("", "MemoryError()"), repr(err)
        return "no message"
    if err.args == ("",):
        assert (text, repr(err)) == ("", "MemoryError('',)"), repr(err)
        return "empty message"
    assert text.startswith("memory allocation failed, allocating "), text
    assert repr(err) == "MemoryError(%r,)" % text, repr(err)
    return "message"
