# Sources whose stream fails while they play in the background, under every
# consumer: the failure stops that source alone (the state the program reads
# says so) and is one line on the console; the output and every other
# source play on, and each later failure is reported the same way.
import array
import audiocore
import audiodelays
import audiofilters
import audiofreeverb
import audiomixer
import audiomp3
import board
import io
import struct
import time


def wav_stream(seconds):
    data = bytes(8000 * seconds * 2)
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    return io.BytesIO(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
                      + b"data" + struct.pack("<I", len(data)) + data)


# MPEG-2.5 Layer III, 160 kbit/s, 8 kHz mono: silent 1440-byte frames,
# more than the decoder's input buffer holds.
def mp3_stream(frames):
    return io.BytesIO((b"\xff\xe3\xe8\xc4" + bytes(1436)) * frames)


def wrapped(effect):
    def make(stream):
        effect.play(audiocore.WaveFile(stream), loop=True)
        return effect, effect
    return make


def direct(make_source):
    def make(stream):
        voice = mixer.voice[0]
        voice.play(make_source(stream))
        return voice, voice
    return make


i2s = board.I2SOUT()
mixer = audiomixer.Mixer(voice_count=3, channel_count=1, sample_rate=8000)
tone = audiocore.RawSample(array.array("h", [8000, -8000] * 50))
mixer.voice[2].play(tone, loop=True)

# (consumer, the stream, what is played in voice 0 and whose `playing` falls)
cases = [
    ("WaveFile in a voice", wav_stream(2), direct(audiocore.WaveFile)),
    ("MP3Decoder in a voice", mp3_stream(40), direct(audiomp3.MP3Decoder)),
    ("Echo", wav_stream(2), wrapped(audiodelays.Echo())),
    ("Chorus", wav_stream(2), wrapped(audiodelays.Chorus())),
    ("Filter", wav_stream(2), wrapped(audiofilters.Filter())),
    ("Freeverb", wav_stream(2), wrapped(audiofreeverb.Freeverb())),
]

i2s.play(mixer)
for name, stream, make in cases:
    played, watched = make(stream)
    if played is not mixer.voice[0]:
        mixer.voice[0].play(played)
    time.sleep(0.1)
    print(name, "playing", watched.playing)
    stream.close()
    time.sleep(0.3)
    print(name, "after close: playing", watched.playing, "| other voice", mixer.voice[2].playing, "| output",
          i2s.playing)
    mixer.voice[0].stop()

# The output itself: its source stops, then it plays the next one.
stream = wav_stream(2)
i2s.play(audiocore.WaveFile(stream))
time.sleep(0.1)
stream.close()
time.sleep(0.3)
print("I2SOut after close: playing", i2s.playing)
i2s.play(mixer)
time.sleep(0.1)
print("I2SOut plays the mixer again:", i2s.playing, mixer.voice[2].playing)
i2s.stop()
