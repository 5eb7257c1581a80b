# An exception whose message raises when printed: the traceback ends with a
# note in place of the text, and the run loop goes on (no reset).
class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")
    __repr__ = __str__

print("go")
raise ValueError(Unprintable())
