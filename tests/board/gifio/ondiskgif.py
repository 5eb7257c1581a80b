# gifio.OnDiskGif on GIFs this program writes: the width limit, both bitmap
# kinds (16-bit colours with the two bytes exchanged, or 8-bit indexes with
# a Palette), frames smaller than the canvas, a transparent colour, delays
# and timing known before playing, the wrap to the first frame, damaged
# frame data reported by next_frame, the refused files, and deinit.
# board: lib report
import io
import struct
from gifio import OnDiskGif
from report import attempt


def gif(width, height, frames, colours=((0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)), cut=0):
    """A GIF89a file; frames are (x, y, w, h, indexes, delay in hundredths,
    transparent index or None, raw image data or None).  Pixels are coded
    as 8-bit codes with a clear code every 126, so no dictionary builds up."""
    table = b"".join(bytes(c) for c in colours) + bytes(3 * (128 - len(colours)))
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0) + table
    for x, y, w, h, indexes, delay, transparent, raw in frames:
        if delay or transparent is not None:
            flags = 0x04 | (1 if transparent is not None else 0)
            out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay, transparent or 0, 0)
        out += struct.pack("<BHHHHBB", 0x2C, x, y, w, h, 0, 7)
        if raw is None:
            raw = b""
            for i in range(0, len(indexes), 126):
                part = bytes(indexes[i:i + 126])
                raw += bytes((len(part) + 1, 0x80)) + part
            raw += b"\x01\x81\x00"
        out += raw
    out += b";"
    return out[:len(out) - cut]


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)
    return name


def rows(bitmap):
    return [" ".join("%04x" % bitmap[x, y] for x in range(bitmap.width)) for y in range(bitmap.height)]


# The width limit.
attempt("321 wide:", lambda: OnDiskGif(write("/w.gif", gif(321, 1, [(0, 0, 321, 1, [0] * 321, 0, None, None)]))))
attempt("320 wide:", lambda: OnDiskGif(write("/w.gif", gif(320, 1, [(0, 0, 320, 1, [1] * 320, 0, None, None)]))).width)

# Three frames: the full canvas, a 2x1 frame at (1, 1), a transparent one.
frames = [
    (0, 0, 4, 3, [1, 2, 3, 0] * 3, 10, None, None),
    (1, 1, 2, 1, [3, 3], 25, None, None),
    (0, 0, 4, 3, [0, 1, 0, 0] * 3, 5, 0, None),
]
write("/anim.gif", gif(4, 3, frames))
g = OnDiskGif("/anim.gif")
print("info:", g.width, g.height, g.frame_count, g.duration, g.min_delay, g.max_delay, g.palette)
print("bits:", g.bitmap.bits_per_value, g.bitmap.width, g.bitmap.height)
for i in range(4):
    print("frame", i, "delay", g.next_frame(), rows(g.bitmap))

# The palette kind: indexes as stored, the colours in the palette, the
# transparent entry of the frame that has one.
with OnDiskGif("/anim.gif", use_palette=True) as p:
    print("palette before:", p.bitmap.bits_per_value, len(p.palette), "%06x" % p.palette[1])
    p.next_frame()
    print("palette:", ["%06x" % p.palette[i] for i in range(5)])
    p.next_frame()
    print("indexes:", rows(p.bitmap))
    p.next_frame()
    print("transparent:", [p.palette.is_transparent(i) for i in range(3)], rows(p.bitmap))
attempt("after exit:", lambda: p.width)

# An open file object; deinit leaves it open.
f = open("/anim.gif", "rb")
g = OnDiskGif(f)
g.deinit()
g.deinit()
f.seek(0)
print("file still open:", f.read(6))
f.close()
for what in ("width", "bitmap", "palette", "frame_count", "duration"):
    attempt("deinit " + what + ":", lambda: getattr(g, what))
attempt("deinit next_frame:", lambda: g.next_frame())

# A frame reaching past the canvas is cut at its edges.
g = OnDiskGif(write("/big.gif", gif(4, 3, [(2, 1, 6, 3, [1, 2, 3] * 6, 0, None, None)])))
g.next_frame()
print("past the edges:", rows(g.bitmap))

# Damaged frame data is reported, not passed off as a delay of 0.
bad_code = (0, 0, 2, 1, None, 10, None, b"\x02\xff\x01\x00")
g = OnDiskGif(write("/bad.gif", gif(2, 1, [(0, 0, 2, 1, [1, 1], 10, None, None), bad_code])))
print("damaged:", g.frame_count, g.next_frame())
attempt("damaged frame:", g.next_frame)
g = OnDiskGif(write("/cut.gif", gif(2, 1, [(0, 0, 2, 1, [1, 1], 10, None, None)], cut=3)))
attempt("cut frame:", g.next_frame)

# Files that are not GIFs this player takes.
attempt("not a GIF:", lambda: OnDiskGif(write("/x.gif", b"GIF89b" + bytes(20))))
attempt("empty canvas:", lambda: OnDiskGif(write("/x.gif", gif(0, 3, []))))
attempt("short header:", lambda: OnDiskGif(write("/x.gif", b"GIF89a\x01")))
attempt("missing:", lambda: OnDiskGif("/none.gif"))
attempt("BytesIO:", lambda: OnDiskGif(io.BytesIO(gif(1, 1, []))))
attempt("text file:", lambda: OnDiskGif(open("/anim.gif", "r")))
attempt("no frames:", lambda: OnDiskGif(write("/x.gif", gif(1, 1, []))).next_frame())
