"""MP3 fixtures made at test time by Debian's lame from sox-generated
tones, the reference decode of mpg123, and a frame walk of our own."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "audiobusio"))
from capture import np  # noqa: E402

# MPEG-1, MPEG-2, MPEG-2.5 by the header's version bits (1 is reserved).
SAMPLES_PER_CHANNEL = {3: 1152, 2: 576, 0: 576}
KBPS = {3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
        2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
KBPS[0] = KBPS[2]
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def tone_mp3(directory, name, rate, channels, hz, seconds, lame_args, volume=0.5):
    """A sine tone of `hz` encoded by lame with `lame_args`; the path."""
    wav = os.path.join(directory, name + ".wav")
    mp3 = os.path.join(directory, name + ".mp3")
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", wav, "synth", str(seconds),
                    "sine", str(hz), "vol", str(volume)], check=True)
    subprocess.run(["lame", "--quiet"] + lame_args + [wav, mp3], check=True)
    return mp3


def reference(mp3):
    """mpg123's decode as 16-bit samples, every frame whole (no gapless
    trimming, the Info frame decoded as the frame it is)."""
    raw = subprocess.run(["mpg123", "-q", "--no-gapless", "--no-infoframe", "-s", mp3], check=True,
                         capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2")


def frames(data):
    """The Layer III frames of an MP3 file after its ID3v2 tag: a list of
    (offset, length, samples per channel, channels, rate)."""
    pos = 0
    if data[:3] == b"ID3":
        pos = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9])
    found = []
    while pos + 4 <= len(data) and data[pos] == 0xFF and data[pos + 1] >= 0xE0:
        version = data[pos + 1] >> 3 & 3
        kbps = KBPS[version][data[pos + 2] >> 4]
        rate = RATES[version][data[pos + 2] >> 2 & 3]
        per_channel = SAMPLES_PER_CHANNEL[version]
        length = per_channel // 8 * kbps * 1000 // rate + (data[pos + 2] >> 1 & 1)
        if pos + length > len(data):
            break
        found.append((pos, length, per_channel, 1 if data[pos + 3] >> 6 == 3 else 2, rate))
        pos += length
    return found


def id3v2_tag(size, filler=b"\xff\xf3\x90\xc4"):
    """An ID3v2.4 tag of `size` body bytes holding a TIT2 frame and
    padding that repeats `filler` (by default a header of another rate)."""
    title = b"\x03a tone"
    frame = b"TIT2" + bytes([0, 0, 0, len(title)]) + b"\x00\x00" + title
    body = frame + (filler * size)[: size - len(frame)]
    syncsafe = bytes([size >> 21 & 0x7F, size >> 14 & 0x7F, size >> 7 & 0x7F, size & 0x7F])
    return b"ID3\x04\x00\x00" + syncsafe + body


def peak_hz(samples, rate):
    """The frequency of the strongest component."""
    spectrum = np.abs(np.fft.rfft(samples.astype(np.float64) * np.hanning(len(samples))))
    return np.argmax(spectrum) * rate / len(samples)
