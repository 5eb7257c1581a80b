# A write that does not fit a full volume writes what fits and raises
# ENOSPC: the part written stays, and the file's size and position take it
# in, on the board's drive and on the SD card alike.  A write over the
# file's own bytes, or into the room its last cluster has left, still goes
# whole, and so does a write over the file's end that needs the one
# cluster left free.
# board: sd-card 1024
# board: fsck
# board: sd-fsck
import board
import os
import sdcardio
import storage
from microcontroller import pin

sd = sdcardio.SDCard(board.SPI(), pin.P_10)
storage.mount(storage.VfsFat(sd), "/sd")


def fill(path):
    with open(path, "wb") as f:
        for size in (4096, 512, 1):
            try:
                while True:
                    f.write(b"f" * size)
            except OSError as e:
                assert e.errno == 28


for root in ("/", "/sd/"):
    doc = root + "doc.bin"
    cluster = os.statvfs(root)[0]
    old = bytes(range(256)) * (3 * cluster // 256) + b"tail"
    with open(doc, "wb") as f:
        f.write(old)
    with open(root + "spare.bin", "wb") as f:
        f.write(b"s")
    fill(root + "fill.bin")
    print(root, "free clusters:", os.statvfs(root)[3])
    cases = (
        # name, position, bytes written
        ("append", len(old), cluster),
        ("over the end", len(old) - cluster // 2, 2 * cluster),
        ("one byte past the last cluster", len(old), cluster - 3),
        ("over the file's bytes", 100, 2 * cluster),
        ("into the last cluster", len(old), cluster - 4),
    )
    for name, pos, count in cases + (("over the end into the one free cluster", len(old) - 2, cluster),):
        if name.endswith("free cluster"):
            os.remove(root + "spare.bin")
        with open(doc, "r+b") as f:
            f.seek(pos)
            new = bytes([len(name)]) * count
            try:
                print(" ", name, "wrote", f.write(new), end=", ")
            except OSError as e:
                print(" ", name, "errno", e.errno, end=", ")
            part = f.tell() - pos
            old = old[:pos] + new[:part] + old[pos + part:]
            print("at", part, end=", ")
        now = open(doc, "rb").read()
        print("size", len(now), "as told:", now == old)
    # A seek past the end of a file open for writing fills the gap with
    # zeros: on the full volume it raises ENOSPC, never answers a position
    # short of the one asked for.
    with open(doc, "r+b") as f:
        try:
            print("  seek far past the end:", f.seek(len(old) + 8 * cluster))
        except OSError as e:
            print("  seek far past the end: errno", e.errno)
    os.remove(root + "fill.bin")
storage.umount("/sd")
