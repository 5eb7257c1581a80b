# Reading, seeking, appending and line iteration of drive files, in text
# and byte mode.  A seek to no position (before the start, from an unknown
# origin, on a closed file) raises and moves nothing: a file open for
# writing is not filled with zeros to a wrapped offset.
import os
with open("/s.txt", "w") as f:
    print(f.write("0123456789"))
f = open("/s.txt")
print(f.seek(-1, 2), f.tell(), f.read())
f.seek(2)
print(f.read(3), f.tell())
f.close()
f.close()
with open("/s.txt", "a") as f:
    f.write("ab")
print(open("/s.txt").read())
with open("/s.txt", "r+") as f:
    f.write("X")
print(open("/s.txt", "rb").read())
with open("/lines.txt", "w") as f:
    f.write("one\ntwo\nthree")
for line in open("/lines.txt"):
    print(repr(line))
print(open("/lines.txt").readlines())
print(open("/lines.txt", "rb").readline())
buf = bytearray(5)
with open("/lines.txt", "rb") as f:
    print(f.readinto(buf), buf)
print(type(open("/lines.txt")).__name__, type(open("/lines.txt", "rb")).__name__)
print(repr(open("/lines.txt"))[:20])
free = os.statvfs("/")[3]
with open("/s.txt", "r+b") as f:
    f.seek(3)
    for offset, whence in ((-4, 1), (-13, 2), (-1, 0), (0, 3)):
        try:
            print("seek", offset, whence, f.seek(offset, whence))
        except OSError as e:
            print("seek", offset, whence, "raises", e, "at", f.tell())
try:
    f.seek(0)
except OSError as e:
    print("seek on a closed file raises", e)
print("size", os.stat("/s.txt")[6], "free as before:", os.statvfs("/")[3] == free)
