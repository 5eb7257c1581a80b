# A write over a file's bytes on a drive without a free cluster for the
# copy goes in place through the journal, short or long.
# board: fsck
import os
with open("/doc.bin", "wb") as f:
    f.write(b"o" * 30 * 512)
with open("/fill.bin", "wb") as f:
    for size in (4096, 512):
        try:
            while True:
                f.write(b"f" * size)
        except OSError as e:
            pass
print("free clusters:", os.statvfs("/")[3])
with open("/doc.bin", "r+b") as f:
    f.write(b"s" * 1000)
print(open("/doc.bin", "rb").read(1200).count(b"s"))
try:
    with open("/doc.bin", "r+b") as f:
        f.write(b"n" * 30 * 512)
except OSError as e:
    print("long write:", e)
d = open("/doc.bin", "rb").read()
print(len(d), d.count(b"n"), d.count(b"o"))
os.remove("/fill.bin")
with open("/doc.bin", "r+b") as f:
    f.write(b"m" * 30 * 512)
print(open("/doc.bin", "rb").read() == b"m" * 30 * 512)
