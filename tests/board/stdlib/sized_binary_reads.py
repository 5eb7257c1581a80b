# Binary reads with a size far larger than the heap read what the stream
# holds, from the position on; the next read gets what follows.
import io

with open("/ten.bin", "wb") as f:
    f.write(b"0123456789")
f = open("/ten.bin", "rb")
print(f.read(3), f.read(10**7), f.read(10**7))
f.close()
# A file larger than a read's first buffers
data = bytes(range(256)) * 20
with open("/big.bin", "wb") as f:
    f.write(data)
with open("/big.bin", "rb") as f:
    print(f.read(10**7) == data)
b = io.BytesIO(b"abcdef")
print(b.read(2), b.read(10**9), b.read(10**9))
# A read larger than the whole heap raises MemoryError and takes nothing:
# the file's position stays, and the bytes are there for smaller reads.
import gc

gc.collect()
block = b"0123456789abcdef" * 256
with open("/huge.bin", "wb") as f:
    for _ in range(gc.mem_free() // len(block) + 64):
        f.write(block)
for how, read in (
    ("read(n)", lambda f: f.read(10**7)),
    ("read()", lambda f: f.read()),
    ("readline", lambda f: f.readline()),
    ("text read(n)", lambda f: f.read(10**7)),
):
    f = open("/huge.bin", "r" if how.startswith("text") else "rb")
    f.read(3)
    try:
        read(f)
        print(how, "read it all")
    except MemoryError:
        print(how, "MemoryError", f.tell(), f.read(4))
    f.close()
