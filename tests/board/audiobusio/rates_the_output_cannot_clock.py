# A source whose rate the output cannot clock is refused at play() with a
# ValueError naming sample_rate (from a program, from a WAV file's header,
# from a synthesizer), and the output plays the next sound; the fastest rate
# it clocks plays and ends.
import array
import audiocore
import board
import io
import struct
import synthio

i2s = board.I2SOUT()


def wav(rate):
    data = bytes(array.array("h", [100] * 64))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, (rate * 2) & 0xFFFFFFFF, 2, 16)
    return io.BytesIO(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
                      + b"data" + struct.pack("<I", len(data)) + data)


sources = (
    ("RawSample 2**31-1", lambda: audiocore.RawSample(array.array("h", [1] * 64), sample_rate=2**31 - 1)),
    ("RawSample 384001", lambda: audiocore.RawSample(array.array("h", [1] * 64), sample_rate=384001)),
    ("WAV 2000000000", lambda: audiocore.WaveFile(wav(2000000000))),
    ("WAV 4000000000", lambda: audiocore.WaveFile(wav(4000000000))),
    ("Synthesizer 2**31-1", lambda: synthio.Synthesizer(sample_rate=2**31 - 1)),
)
for name, make in sources:
    try:
        i2s.play(make())
        print(name, "played")
    except ValueError as e:
        print(name, "ValueError", e, i2s.playing)

for rate in (384000, 1):
    i2s.play(audiocore.RawSample(array.array("h", [1000] * 4), sample_rate=rate))
    while i2s.playing:
        pass
    print(rate, "ended")
