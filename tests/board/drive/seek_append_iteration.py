# Reading, seeking, appending and line iteration of drive files, in text
# and byte mode.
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
