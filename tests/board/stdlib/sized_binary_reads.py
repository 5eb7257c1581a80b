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
