# WaveFile over streams of hostile or unusual WAV bytes: what is refused and
# with which error, the format read from a good header (plain, with an
# 18-byte or an extensible "fmt " chunk), and the buffer argument's checks.
import audiocore
import io
import struct


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


def fmt(tag=1, channels=2, rate=8000, bits=16):
    return struct.pack("<HHIIHH", tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)


def wav(fmt_body, data=b"\x00" * 8, before_data=b"", riff=b"RIFF", wave=b"WAVEfmt "):
    body = (wave + struct.pack("<I", len(fmt_body)) + fmt_body + before_data + b"data" +
            struct.pack("<I", len(data)) + data)
    return riff + struct.pack("<I", len(body)) + body


def extensible(sub=1, valid=16):
    return fmt(0xFFFE) + struct.pack("<HHI", 22, valid, 3) + struct.pack("<H", sub) + bytes(14)


def describe(data, *buffer):
    w = audiocore.WaveFile(io.BytesIO(data), *buffer)
    return w.sample_rate, w.channel_count, w.bits_per_sample


cases = (
    ("plain", wav(fmt())),
    ("8-bit mono", wav(fmt(channels=1, bits=8, rate=11025))),
    ("18-byte fmt", wav(fmt() + b"\x00\x00")),
    ("18-byte fmt with extras", wav(fmt() + b"\x01\x00")),
    ("extensible PCM", wav(extensible())),
    ("extensible float", wav(extensible(sub=3))),
    ("extensible 12 valid bits", wav(extensible(valid=12))),
    ("40-byte fmt tag 1", wav(fmt() + bytes(24))),
    ("fmt 42 bytes", wav(fmt() + bytes(26))),
    ("fmt 8 bytes", wav(fmt()[:8])),
    ("not RIFF", wav(fmt(), riff=b"RIFX")),
    ("not WAVE", wav(fmt(), wave=b"AVI fmt ")),
    ("float", wav(fmt(tag=3))),
    ("3 channels", wav(fmt(channels=3))),
    ("24 bits", wav(fmt(bits=24))),
    ("12 bits", wav(fmt(bits=12))),
    ("LIST chunk", wav(fmt(), before_data=b"LIST" + struct.pack("<I", 4) + b"INFO")),
    # A chunk size past any forward seek ends the walk instead of stepping back.
    ("chunk of 2**32 - 8 bytes", wav(fmt(), before_data=b"LIST" + struct.pack("<I", 2**32 - 8))),
    ("no data chunk", wav(fmt())[:36]),
    ("cut header", wav(fmt())[:20]),
)
for label, data in cases:
    attempt(label, lambda: describe(data))
for size in (0, 7, 8, 12, 1024, 1032):
    attempt("buffer %d" % size, lambda: describe(wav(fmt()), bytearray(size)))
attempt("buffer bytes", lambda: describe(wav(fmt()), bytes(16)))
attempt("buffer None", lambda: describe(wav(fmt()), None))
attempt("not a stream", lambda: audiocore.WaveFile(3))
attempt("missing file", lambda: audiocore.WaveFile("/missing.wav"))
w = audiocore.WaveFile(io.BytesIO(wav(fmt())))
w.deinit()
attempt("deinited", lambda: w.sample_rate)
