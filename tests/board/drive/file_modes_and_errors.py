# Files on the drive through open(): the mode letters, and the errors a
# program meets (no such file, a directory, an existing file for "x", a
# full drive).
import io

for mode in ("rw", "rr", "wb+t", "", "b", "q"):
    try:
        open("/m.txt", mode)
    except ValueError as e:
        print(repr(mode), "->", e)

for mode in ("w", "wb", "w+", "a", "a+", "x"):
    f = io.open("/m_%s.txt" % mode.replace("+", "p"), mode)
    print(mode, type(f).__name__)
    f.close()


def error(fun, *args):
    try:
        fun(*args)
    except OSError as e:
        return e.errno


print("missing file:", error(open, "/missing.txt"))
print("directory for writing:", error(open, "/lib", "w"))
print("existing file with x:", error(open, "/code.py", "x"))

f = open("/big.bin", "wb")
block = bytes(4096)
written = 0
try:
    while True:
        written += f.write(block)
except OSError as e:
    print("drive full:", e.errno, written > 1900000)
f.close()
with open("/big.bin", "w") as f:
    pass
print("space back")
