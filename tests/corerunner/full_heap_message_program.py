# A MemoryError made on a heap too full for its message's text has an empty
# message: str(), print(), repr() and the traceback show it without reading
# through a null pointer.  The heap is filled to a few different levels so
# that one of them leaves room for the message's record but not its text.
import gc
import sys

sys.path.append("../board/lib")
from full_heap import dumps_on_full_heap, message_shape

shapes = set()
for freed in range(1, 13):
    err = dumps_on_full_heap(freed)
    # Frees the filler here, where no stale copy of a pointer to it on the
    # machine stack is scanned, before the checks allocate.
    gc.collect()
    if err is not None:
        shapes.add(message_shape(err))
    err = None
print("an empty message among them:", "empty message" in shapes)
print("still running")
