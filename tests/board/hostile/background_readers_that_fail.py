# Work the board does in the background whose read fails part way, under
# every consumer: the failure stops that work alone (the state the program
# reads says so) and is one line on the console, never an exception out of
# an unrelated call; the output, every other source and the program play on,
# and each later failure is reported the same way.  A read whose code
# deinitialises or stops the very consumer that is pulling it ends that
# consumer alone, the same way.
# board: lib ram_block_device
import array
import audiocore
import audiodelays
import audiofilters
import audiofreeverb
import audiomixer
import audiomp3
import board
import displayio
import gc
import io
import os
import storage
import struct
import time
from ram_block_device import RAMBlockDevice


def wav_stream(seconds):
    data = bytes(8000 * seconds * 2)
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    return io.BytesIO(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
                      + b"data" + struct.pack("<I", len(data)) + data)


# MPEG-2.5 Layer III, 160 kbit/s, 8 kHz mono: silent 1440-byte frames,
# more than the decoder's input buffer holds.
def mp3_stream(frames):
    return io.BytesIO((b"\xff\xe3\xe8\xc4" + bytes(1436)) * frames)


def bmp(width, height):
    stride = (8 * width + 31) // 32 * 4
    pixels = bytes(range(256)) * (stride * height // 256)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 0, 0, 256, 0)
    table = b"".join(bytes((i, i, i, 0)) for i in range(256))
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


class FailingDevice(RAMBlockDevice):
    failing = False
    action = None  # run once, by the next read

    def readblocks(self, block, buf):
        action, self.action = self.action, None
        if action is not None:
            action()
        if self.failing:
            raise OSError(5)
        super().readblocks(block, buf)


dev = FailingDevice(256)
storage.VfsFat.mkfs(dev)
os.mkdir("/ram")
storage.mount(storage.VfsFat(dev), "/ram")
with open("/ram/sound.wav", "wb") as f:
    f.write(wav_stream(1).getvalue())


def wav_on_volume():
    global sample_file
    sample_file = open("/ram/sound.wav", "rb")
    return audiocore.WaveFile(sample_file)


i2s = board.I2SOUT()
mixer = audiomixer.Mixer(voice_count=3, channel_count=1, sample_rate=8000)
mixer.voice[2].play(audiocore.RawSample(array.array("h", [8000, -8000] * 50)), loop=True)
voice = mixer.voice[0]


# A source in voice 0, read from a stream the program closes: (start, fail,
# the object whose `playing` falls).
def in_voice(make_source, make_stream, wrap=None):
    stream = make_stream()
    source = make_source(stream)
    watched = voice
    if wrap is not None:
        wrap.play(source, loop=True)
        source = watched = wrap
    return lambda: voice.play(source), stream.close, lambda: watched.playing


# A consumer in voice 0 whose source, read from the volume, runs `act`
# (given the consumer) in the middle of its pull.
# A consumer made when its row starts (`make` answers it and what it
# plays the file in) in voice 0, whose source, read from the volume,
# deinitialises the consumer in the middle of its pull.
def deinit_by_read(make):
    made = []

    def start():
        consumer, input = make()
        input.play(wav_on_volume(), loop=True)
        voice.play(consumer)
        made.append(consumer)

    def fail():
        dev.action = made.pop().deinit

    return start, fail, lambda: voice.playing


def inner_mixer():
    inner = audiomixer.Mixer(voice_count=1, channel_count=1, sample_rate=8000)
    return inner, inner.voice[0]


def effect(kind):
    return lambda: (kind(), ) * 2


# The board's display refreshing a picture read from a volume whose device
# fails: its automatic refresh stops.
def on_display():
    with open("/ram/pic.bmp", "wb") as f:
        f.write(bmp(64, 64))
    picture = displayio.OnDiskBitmap("/ram/pic.bmp")
    grid = displayio.TileGrid(picture, pixel_shader=picture.pixel_shader)
    root = displayio.Group()
    root.append(grid)

    def start():
        board.DISPLAY.root_group = root

    def fail():
        dev.failing = True
        grid.x = 10

    return start, fail, lambda: board.DISPLAY.auto_refresh


# A chain of effects in voice 0 that the program makes one link longer
# than the output can pull while it plays: the effect that cannot pull its
# source drops it, and the voice and the effects above it play on.
def too_deep():
    chain = [audiofilters.Filter(buffer_size=64) for _ in range(17)]
    for outer, inner in zip(chain, chain[1:]):
        outer.play(inner, loop=True)
    tone = audiocore.RawSample(array.array("h", [1000, -1000] * 50))

    def start():
        chain[13].play(tone, loop=True)
        voice.play(chain[0], loop=True)

    def fail():
        chain[16].play(tone, loop=True)
        chain[13].play(chain[14], loop=True)

    return start, fail, lambda: (voice.playing, [i for i, fx in enumerate(chain) if not fx.playing])


cases = [
    ("WaveFile in a voice", in_voice(audiocore.WaveFile, lambda: wav_stream(2))),
    ("MP3Decoder in a voice", in_voice(audiomp3.MP3Decoder, lambda: mp3_stream(40))),
    ("Echo", in_voice(audiocore.WaveFile, lambda: wav_stream(2), audiodelays.Echo())),
    ("Chorus", in_voice(audiocore.WaveFile, lambda: wav_stream(2), audiodelays.Chorus())),
    ("Filter", in_voice(audiocore.WaveFile, lambda: wav_stream(2), audiofilters.Filter())),
    ("Freeverb", in_voice(audiocore.WaveFile, lambda: wav_stream(2), audiofreeverb.Freeverb())),
    ("Mixer deinit by its voice's read", deinit_by_read(inner_mixer)),
    ("Echo deinit by its input's read", deinit_by_read(effect(audiodelays.Echo))),
    ("Chorus deinit by its input's read", deinit_by_read(effect(audiodelays.Chorus))),
    ("Freeverb deinit by its input's read", deinit_by_read(effect(audiofreeverb.Freeverb))),
    ("chain made too deep", too_deep()),
    ("display refresh", on_display()),
]

# Code a source's first read runs inside the program's own play(): it stops,
# deinitialises or plays again the very consumer being started.  The play
# ends there cleanly, and the consumer is as that code left it.
def output_state():
    try:
        return i2s.playing
    except ValueError:
        return "deinitialised"


for name, action in [("I2SOut stopped", lambda: i2s.stop()), ("I2SOut deinitialised", lambda: i2s.deinit()),
                     ("I2SOut played again", lambda: i2s.play(mixer))]:
    i2s = board.I2SOUT()
    sample = wav_on_volume()
    dev.action = action
    i2s.play(sample)
    print(name, "by its source's first read:", dev.action is None, output_state())
    time.sleep(0.1)
    print(name, "after:", output_state())


# Code a background read runs that makes the output again, or waits while
# the program runs on and collects: the output is as that code left it,
# what the waiting code holds is kept, and the program goes on.
def make_output_again():
    global i2s
    i2s.deinit()
    i2s = board.I2SOUT()


kept_through_the_wait = []


def wait_holding():
    kept = [bytearray(64) for _ in range(40)]
    time.sleep(0.05)
    kept_through_the_wait.append(sum(len(b) for b in kept if b == bytes(64)))


for name, action in [("I2SOut made again", make_output_again), ("a wait", wait_holding)]:
    i2s = board.I2SOUT()
    i2s.play(wav_on_volume(), loop=True)
    time.sleep(0.1)
    dev.action = action
    for _ in range(10):
        garbage = [bytearray(64) for _ in range(50)]
        gc.collect()
        time.sleep(0.01)
    time.sleep(0.1)
    print(name, "by a background read:", dev.action is None, output_state(), kept_through_the_wait)
i2s.stop()
for name, make, consumer in [
    ("Echo", audiodelays.Echo, lambda fx: fx),
    ("Freeverb", audiofreeverb.Freeverb, lambda fx: fx),
    ("Mixer", lambda: audiomixer.Mixer(channel_count=1, sample_rate=8000), lambda m: m.voice[0]),
]:
    made = make()
    sample = wav_on_volume()
    sample_file.seek(4096)
    sample_file.read(1)  # so the first pull reads the device again
    dev.action = made.deinit
    consumer(made).play(sample)
    print(name, "deinitialised by its source's first read:", dev.action is None)

# A source whose file failed while it played, played again by the
# program's own call: that call raises the error, never plays silence.
with open("/ram/sound.mp3", "wb") as f:
    f.write(mp3_stream(40).getvalue())
echo = audiodelays.Echo()
for kind, make, path in [("WaveFile", audiocore.WaveFile, "/ram/sound.wav"),
                         ("MP3Decoder", audiomp3.MP3Decoder, "/ram/sound.mp3")]:
    gc.collect()
    f = open(path, "rb")
    sample = make(f)
    i2s.play(sample)
    time.sleep(0.1)
    f.close()
    time.sleep(0.3)
    print(kind, "on a closed file:", i2s.playing)
    for name, play, state in [("I2SOut", i2s.play, lambda: i2s.playing), ("voice", voice.play, lambda: voice.playing),
                              ("Echo", echo.play, lambda: echo.playing)]:
        try:
            play(sample)
            print(kind, "played again by", name, "plays:", state())
        except OSError as e:
            print(kind, "played again by", name, "raises", e, "| playing", state())

i2s.play(mixer)
for name, (start, fail, state) in cases:
    start()
    time.sleep(0.1)
    print(name, "before:", state())
    fail()
    time.sleep(0.3)
    print(name, "after:", state(), "| other voice", mixer.voice[2].playing, "| output", i2s.playing)
    voice.stop()

# The output itself: its source stops, then it plays the next one.
stream = wav_stream(2)
i2s.play(audiocore.WaveFile(stream))
time.sleep(0.1)
stream.close()
time.sleep(0.3)
print("I2SOut after close:", i2s.playing)
i2s.play(mixer)
time.sleep(0.1)
print("I2SOut plays the mixer again:", i2s.playing, mixer.voice[2].playing)

i2s.stop()
# The picture's file, which the failed read left in error, reports it once
# more when the clean-up after the program closes it.
