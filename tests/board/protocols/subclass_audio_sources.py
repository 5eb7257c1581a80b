# A Python subclass of every audio source type plays where its base plays:
# on the I2S output, in a mixer voice and into an effect, and the methods
# the subclass adds still work on it.  Blocks subclassed from LFO and Math
# drive a note, an effect parameter and a mixer voice level, and the
# parameter still answers the subclass instance itself.
import array, audiocore, audiodelays, audiofilters, audiofreeverb, audiomixer, audiomp3, board, gc, io, struct, synthio
import time

RATE = 8000
i2s = board.I2SOUT()


def tone():
    return array.array("h", [8000 if i % 16 < 8 else -8000 for i in range(64)])


def wav(frames):
    data = bytes(tone()) * (frames // 64)
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE,
                                                                                      RATE * 2, 2, 16)
    return head + b"data" + struct.pack("<I", len(data)) + data


with open("/tone.wav", "wb") as f:
    f.write(wav(RATE))
# MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo: a silent frame.
MP3_FRAME = b"\xff\xfb\x90\x64" + bytes(413)
MIDI = b"\x00\x90\x3c\x7f\x60\x80\x3c\x00\x00\xff\x2f\x00"


def sub(base):
    # The subclass adds a method and an attribute of its own.
    return type("Sub", (base,), {"label": lambda self: "subclass"})


def effect(cls):
    def make():
        fx = sub(cls)(sample_rate=RATE, channel_count=1)
        fx.play(audiocore.RawSample(tone(), sample_rate=RATE), loop=True)
        return fx
    return make


sources = [
    ("RawSample", lambda: sub(audiocore.RawSample)(tone(), sample_rate=RATE)),
    ("WaveFile", lambda: sub(audiocore.WaveFile)("/tone.wav")),
    ("MP3Decoder", lambda: sub(audiomp3.MP3Decoder)(io.BytesIO(MP3_FRAME * 40))),
    ("Mixer", lambda: sub(audiomixer.Mixer)(channel_count=1, sample_rate=RATE)),
    ("Synthesizer", lambda: sub(synthio.Synthesizer)(sample_rate=RATE)),
    ("MidiTrack", lambda: sub(synthio.MidiTrack)(MIDI, 100, sample_rate=RATE)),
] + [(name, effect(getattr(module, name))) for module, names in (
    (audiofilters, "Filter Distortion Phaser"), (audiodelays, "Echo MultiTapDelay Chorus Flanger PitchShift"),
    (audiodelays, "GranularPitchShift"), (audiofreeverb, "Freeverb")) for name in names.split()]

for name, make in sources:
    source = make()
    i2s.play(source, loop=True)
    time.sleep(0.05)
    print(name, source.label(), "playing:", i2s.playing, source.sample_rate, source.channel_count)
    i2s.stop()

# A subclass in a mixer voice and as an effect's input, the effect itself a
# subclass, all on the output together.
raw = sub(audiocore.RawSample)(tone(), sample_rate=RATE)
echo = sub(audiodelays.Echo)(sample_rate=RATE, channel_count=1)
mixer = sub(audiomixer.Mixer)(channel_count=1, sample_rate=RATE)
mixer.voice[0].play(raw, loop=True)
echo.play(mixer)
i2s.play(echo)
time.sleep(0.05)
print("chain playing:", i2s.playing, mixer.voice[0].playing, echo.playing)
try:
    mixer.voice[1].play(echo)
except ValueError as e:
    print("a subclass is known as itself in a cycle:", e)

# A consumer keeps the native part it was given: a new one made for the
# instance later is not what it plays (the voice refuses it by its rate).
class Again(audiocore.RawSample):
    def again(self, rate):
        super().__init__(tone(), sample_rate=rate)


again = Again(tone(), sample_rate=RATE)
mixer.voice[1].play(again, loop=True)
again.again(2 * RATE)
gc.collect()
print("voice keeps its source:", mixer.voice[1].playing, again.sample_rate)
try:
    mixer.voice[1].play(again)
except ValueError as e:
    print("the new one:", e)
i2s.stop()

# A subclass whose base __init__ has not run yet has no native part to give.
class Early(synthio.Synthesizer):
    def __init__(self):
        try:
            i2s.play(self)
        except NotImplementedError as e:
            print("before the base __init__:", e)
        super().__init__(sample_rate=RATE)


Early()

# A subclass deinitialised through its own method reads as deinitialised.
raw.deinit()
try:
    i2s.play(raw)
except ValueError as e:
    print("deinitialised subclass:", e)

# Blocks: subclasses of LFO and Math in a note, an effect and a voice level.
L = sub(synthio.LFO)
M = sub(synthio.Math)
lfo = L(rate=3)
level = M(synthio.MathOperation.PRODUCT, L(rate=2, scale=0.5, offset=0.5), 1)
note = synthio.Note(440, amplitude=lfo)
synth = synthio.Synthesizer(sample_rate=RATE)
synth.press(note)
filt = sub(audiofilters.Filter)(mix=L(rate=1), sample_rate=RATE, channel_count=1)
filt.play(synth)
voices = audiomixer.Mixer(channel_count=1, sample_rate=RATE)
voices.voice[0].play(filt, loop=True)
voices.voice[0].level = level
start = lfo.value
i2s.play(voices)
time.sleep(0.2)
i2s.stop()
print("note amplitude is the subclass:", note.amplitude is lfo, note.amplitude.label())
print("effect mix is the subclass:", filt.mix.label(), "level is the subclass:", voices.voice[0].level is level)
print("the block ticked:", lfo.value != start, "Math value in range:", 0 <= level.value <= 1)
print("done")
