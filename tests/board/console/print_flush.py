# print(..., flush=True) writes its line and returns: the console writes
# through, so the standard streams answer a flush with success.  The streams
# offer no flush method of their own.
import sys

print("a", flush=True)
print("b", file=sys.stderr, flush=True)
print("c", "d", sep="-", end="!\n", flush=True)
print(hasattr(sys.stdout, "flush"), hasattr(sys.stderr, "flush"))
with open("/flushed.txt", "w") as f:
    print("to a file", file=f, flush=True)
print(open("/flushed.txt").read(), end="")
