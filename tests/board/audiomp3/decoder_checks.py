# MP3Decoder on streams built here: silent Layer III frames (a header and
# zero side information decode to silence), ID3v2 tags and their look-alikes,
# the refusals of the constructor and of `file`, and what deinit leaves.
import audiomp3
import board
import io
import time

# MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo: 417 bytes a frame.
FRAME = b"\xff\xfb\x90\x64" + bytes(413)
# MPEG-2 Layer III, 22.05 kHz mono: a header a tag's bytes may hide.
FALSE_HEADER = b"\xff\xf3\x90\xc4"


def tag(head, body):
    return b"ID3" + head + body


def describe(data):
    try:
        m = audiomp3.MP3Decoder(io.BytesIO(data))
        return "%d Hz %d ch" % (m.sample_rate, m.channel_count)
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)


# The size bytes 00 00 02 01 make a tag of 257 + 10 bytes; a header inside
# it is passed over with it.  A header that breaks the tag rules is no tag,
# so the search finds the header inside.
body = bytes(100) + FALSE_HEADER + bytes(153)
cases = [
    ("tag of 267 bytes", tag(b"\x04\x00\x00\x00\x00\x02\x01", body) + FRAME * 3),
    ("version byte 0xFF", tag(b"\xff\x00\x00\x00\x00\x02\x01", body) + FRAME * 3),
    ("flag bits 0x0F", tag(b"\x04\x00\x0f\x00\x00\x02\x01", body) + FRAME * 3),
    ("size byte 0x80", tag(b"\x04\x00\x00\x00\x00\x82\x01", body) + FRAME * 3),
    ("tag larger than the file", tag(b"\x04\x00\x00\x7f\x7f\x7f\x7f", body) + FRAME * 3),
    ("Layer II frames", (b"\xff\xfd\x90\x64" + bytes(413)) * 4),
    ("no frame at all", b"just some text, no MPEG audio in it" * 40),
    ("empty", b""),
    ("one header, cut", FRAME[:3]),
]
for name, data in cases:
    print(name + ":", describe(data))

for source in (io.StringIO("text"), 42):
    try:
        audiomp3.MP3Decoder(source)
    except Exception as e:
        print(type(e).__name__, e)

# Ten frames played through: 2304 samples each, then the end.
m = audiomp3.MP3Decoder(io.BytesIO(FRAME * 10))
print(m.sample_rate, m.channel_count, m.bits_per_sample, m.samples_decoded)
i2s = board.I2SOUT()
i2s.play(m)
while i2s.playing:
    time.sleep(0.01)
print("decoded", m.samples_decoded, "level", m.rms_level)

# A new stream through `file`, then a refused one that leaves the old.
second = io.BytesIO(tag(b"\x04\x00\x00\x00\x00\x02\x01", body) + FRAME)
m.file = second
print(m.file is second, m.sample_rate, m.samples_decoded)
try:
    m.file = io.StringIO("")
except TypeError as e:
    print("TypeError", e)
print(m.file is second)

# A program's buffer: any length, odd ones too.
for size in (20000, 10001, 5000, 1):
    d = audiomp3.MP3Decoder(io.BytesIO(FRAME * 2), bytearray(size))
    print(size, d.channel_count)

with audiomp3.MP3Decoder(io.BytesIO(FRAME)) as d:
    pass
for name in ("sample_rate", "rms_level", "samples_decoded", "file", "channel_count"):
    try:
        getattr(d, name)
    except ValueError as e:
        print(name, "ValueError", e)
try:
    d.open("/x.mp3")
except ValueError as e:
    print("open ValueError", e)
d.deinit()
try:
    i2s.play(d)
except ValueError as e:
    print("play ValueError", e)
