# MidiTrack: where malformed track data stops decoding (error_location),
# the tempo property, and the refusals of the constructor and from_file.
# board: file /text.mid
MThd
# board: file /code.py
import board, synthio, time

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

tracks = [
    ("well formed", b"\x00\x90\x3c\x7f\x10\x80\x3c\x00\x00\xff\x2f\x00"),
    ("running status", b"\x00\x90\x40\x7f\x00\x43\x7f\x10\x43\x00"),
    ("data without status", b"\x00\xff\x01\x00\x00\x3c\x7f"),
    ("note cut short", b"\x00\x90\x3c"),
    ("data byte with top bit", b"\x00\x90\x3c\x80"),
    ("five-byte delta", b"\x00\x90\x3c\x7f\x81\x80\x80\x80\x00"),
    ("unterminated delta", b"\x00\x90\x3c\x7f\x81\x80"),
    ("sysex past the end", b"\x00\xf0\x05\x01\x02"),
    ("meta past the end", b"\x00\xff\x01\x7f\x41"),
    ("undefined status", b"\x00\xf4"),
    ("program change data", b"\x00\xc0\x80"),
    ("empty", b""),
]
for name, data in tracks:
    track = synthio.MidiTrack(data, 100, sample_rate=8000)
    print(name, track.error_location)

track = synthio.MidiTrack(bytearray(b"\x00\x90\x3c\x7f\x81\x00\x80\x3c\x00"), tempo=96, ticks_per_beat=48)
print(track.tempo, track.sample_rate, track.channel_count, track.bits_per_sample)
track.tempo = 200
print(track.tempo)
err(lambda: setattr(track, "tempo", 0))
err(lambda: synthio.MidiTrack(b"", 0))
err(lambda: synthio.MidiTrack(b"", 10, sample_rate=0))
err(lambda: synthio.MidiTrack(5, 10))
err(lambda: synthio.MidiTrack(b"\x00\x90\x3c\x7f", 10, waveform=[1, 2]))
track.deinit()
err(lambda: track.tempo)
err(lambda: track.error_location)

# A track plays to its end: a consumer sees it stop.
i2s = board.I2SOUT()
i2s.play(synthio.MidiTrack(b"\x00\x90\x3c\x7f\x83\x60\x80\x3c\x00", 480, sample_rate=8000))
time.sleep(0.2)
print("playing", i2s.playing)
time.sleep(1)
print("ended", not i2s.playing)

with open("/text.mid") as f:
    err(lambda: synthio.from_file(f))
with open("/text.mid", "rb") as f:
    err(lambda: synthio.from_file(f))
err(lambda: synthio.from_file(3))
with open("/code.py", "rb") as f:
    err(lambda: synthio.from_file(f))
