#!/usr/bin/env python3
"""What synthio plays, read back from the WAV capture of an earless board
and checked against outside references: pitches by FFT (MIDI note numbers
and bends), envelope levels at their times, Biquad responses against
scipy.signal's response of the textbook coefficients, and MIDI files written
with mido whose note onsets fall at the times mido computes.

Usage: synth_capture_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import io
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audiobusio"))
from capture import check, np, run  # noqa: E402

try:
    import mido
    from scipy import signal
except ImportError:  # Debian's python3-scipy and python3-mido on another Python 3
    sys.path.append("/usr/lib/python3/dist-packages")
    import mido
    from scipy import signal

SINE = "array.array('h', [int(32000 * math.sin(2 * math.pi * i / 256)) for i in range(256)])"


def segments(mono, min_gap):
    """(start, end) frame ranges of sound separated by at least min_gap
    silent frames."""
    loud = np.nonzero(mono)[0]
    if len(loud) == 0:
        return []
    breaks = np.nonzero(np.diff(loud) > min_gap)[0]
    starts = np.concatenate([[loud[0]], loud[breaks + 1]])
    ends = np.concatenate([loud[breaks], [loud[-1]]]) + 1
    return list(zip(starts, ends))


def pitch(samples, rate):
    """The frequency of the strongest peak: a Hann-windowed FFT, zero-padded,
    with parabolic interpolation between bins."""
    x = samples.astype(float) * np.hanning(len(samples))
    spectrum = np.abs(np.fft.rfft(x, 8 * len(x)))
    k = int(np.argmax(spectrum))
    a, b, c = np.log(spectrum[k - 1 : k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / (8 * len(x))


def cents(f, ref):
    return 1200 * math.log2(f / ref)


def pitches(args):
    notes = [60, 69, 45, 84, 100]
    bends = [1 / 12, -1, 0.5, 7 / 12, -0.25]
    program = """import array, board, math, synthio, time
synth = synthio.Synthesizer(sample_rate=48000, waveform=%s)
i2s = board.I2SOUT()
i2s.play(synth)
for n in %r:
    synth.press(n)
    time.sleep(0.3)
    synth.release_all()
    time.sleep(0.1)
for b in %r:
    synth.press(synthio.Note(440, bend=b))
    time.sleep(0.3)
    synth.release_all()
    time.sleep(0.1)
i2s.stop()
""" % (SINE, notes, bends)
    output, frames, params, raw, sox = run(args, program)
    parts = segments(frames[:, 0], 2000)
    expected = [440 * 2 ** ((n - 69) / 12) for n in notes] + [440 * 2**b for b in bends]
    check(len(parts) == len(expected), "%d sounds for %d notes" % (len(parts), len(expected)))
    for (start, end), ref in zip(parts, expected):
        f = pitch(frames[start + 1000 : end - 1000, 0], 48000)
        check(abs(cents(f, ref)) < 1, "%.3f Hz for %.3f Hz (%.2f cents)" % (f, ref, cents(f, ref)))
    # Note 60 itself: 261.63 Hz within one cent.
    f60 = pitch(frames[parts[0][0] + 1000 : parts[0][1] - 1000, 0], 48000)
    check(abs(cents(f60, 261.63)) < 1, "note 60 at %.3f Hz" % f60)


def envelope_levels(args):
    # A 200 Hz sine (240 frames a period) under attack 0.1 s, decay 0.05 s to
    # 0.8, release 0.2 s, released 0.6 s after the press.
    program = """import array, board, math, synthio, time
env = synthio.Envelope(attack_time=0.1, decay_time=0.05, release_time=0.2, attack_level=1.0, sustain_level=0.8)
synth = synthio.Synthesizer(sample_rate=48000, envelope=env)
note = synthio.Note(200, waveform=%s)
i2s = board.I2SOUT()
i2s.play(synth)
synth.press(note)
time.sleep(0.6)
synth.release(note)
time.sleep(0.5)
i2s.stop()
""" % SINE
    output, frames, params, raw, sox = run(args, program)
    mono = frames[:, 0].astype(int)
    (start, end), = segments(mono, 2000)
    peaks = np.array([np.abs(mono[i : i + 240]).max() for i in range(start, end - 240, 240)])
    t = np.arange(len(peaks)) * 240 / 48000
    top = peaks.max()
    # Full level: the sine's peak times 32767 / 65536.
    check(abs(top - 15999) <= 16, "attack peak %d" % top)
    t_top = t[np.argmax(peaks >= 0.97 * top)]
    check(abs(t_top - 0.1) <= 0.012, "attack level reached at %.4f s" % t_top)
    sustain = peaks[(t > 0.25) & (t < 0.55)]
    check(np.all(np.abs(sustain / top - 0.8) < 0.01), "sustain levels %r" % (sustain / top,)[:200])
    half = t[np.argmax((t > 0.1) & (peaks <= 0.9 * top))]
    # Halfway down the decay from 1.0 to 0.8 after 0.1 + 0.025 s.
    check(abs(half - 0.125) <= 0.012, "decay half way at %.4f s" % half)
    length = (end - start) / 48000
    # The release from 0.8 takes 38 steps of 256 frames.
    check(abs(length - (0.6 + 38 * 256 / 48000)) <= 0.012, "sound of %.4f s" % length)


def ring_panning_and_resized_waveform(args):
    # Ring modulation of 1000 Hz by 200 Hz: sidebands at 800 and 1200 Hz and
    # no carrier.  A ring waveform without a ring frequency changes nothing.
    # Panned fully right: silent on the left of a stereo synthesizer.  A
    # waveform array grown while its note plays is read where it now lives.
    program = """import array, board, math, synthio, time
sine = %s
synth = synthio.Synthesizer(sample_rate=48000, channel_count=2)
i2s = board.I2SOUT()
i2s.play(synth)
for note in (synthio.Note(1000, waveform=sine, ring_frequency=200, ring_waveform=sine),
             synthio.Note(1000, waveform=sine, ring_waveform=sine),
             synthio.Note(1000, waveform=sine, panning=1)):
    synth.press(note)
    time.sleep(0.3)
    synth.release_all()
    time.sleep(0.1)
grown = array.array('h', [0, 0])
synth.press(synthio.Note(500, waveform=grown))
time.sleep(0.1)
grown.extend(sine)
time.sleep(0.3)
i2s.stop()
""" % SINE
    output, frames, params, raw, sox = run(args, program)
    parts = segments(np.abs(frames).max(axis=1), 2000)
    check(len(parts) == 4, "%d sounds" % len(parts))

    def spectrum(start, end, channel):
        x = frames[start + 1000 : end - 1000, channel].astype(float)
        mag = np.abs(np.fft.rfft(x * np.hanning(len(x))))
        return lambda hz: mag[int(round(hz * len(x) / 48000))] / mag.max()

    ring = spectrum(*parts[0], 0)
    check(ring(800) > 0.9 and ring(1200) > 0.9 and ring(1000) < 0.01, "ring sidebands %.3f %.3f carrier %.3f" %
          (ring(800), ring(1200), ring(1000)))
    plain = spectrum(*parts[1], 0)
    check(plain(1000) == 1 and plain(800) < 0.01, "a ring waveform alone changed the sound")
    start, end = parts[2]
    # The channel's last loudness holds until the wave's first zero crossing.
    check(not frames[start + 48 : end, 0].any() and frames[start:end, 1].any(), "panning 1 is not right only")
    start, end = parts[3]
    f = pitch(frames[start + 1000 : end - 1000, 0], 48000)
    check(abs(cents(f, 500)) < 5, "the grown waveform plays at %.2f Hz" % f)


def cookbook(mode, f0, q, rate):
    w0 = 2 * math.pi * f0 / rate
    c, alpha = math.cos(w0), math.sin(w0) / (2 * q)
    b = {"LOW_PASS": [(1 - c) / 2, 1 - c, (1 - c) / 2],
         "HIGH_PASS": [(1 + c) / 2, -(1 + c), (1 + c) / 2],
         "BAND_PASS": [alpha, 0, -alpha],
         "NOTCH": [1, -2 * c, 1]}[mode]
    a = [1 + alpha, -2 * c, 1 - alpha]
    return np.array(b) / a[0], np.array(a) / a[0]


# (mode, frequency, Q) and the normalised coefficients b0 b1 b2 a1 a2.
FILTERS = [
    ("LOW_PASS", 1000, 0.7071, (0.003916, 0.007832, 0.003916, -1.81534, 0.831004)),
    ("HIGH_PASS", 2000, 1.0, (0.870333, -1.740667, 0.870333, -1.710497, 0.770837)),
    ("BAND_PASS", 3000, 2.0, (0.087317, 0.0, -0.087317, -1.686418, 0.825366)),
    ("NOTCH", 6000, 1.5, (0.809256, -1.144461, 0.809256, -1.144461, 0.618513)),
]


def biquad_responses(args):
    # An impulse every 2048 frames: one table entry per frame at 48000 / 2048
    # Hz, so each period of the capture is the filter's impulse response.
    program = """import array, board, synthio, time
impulse = array.array('h', [32767] + [0] * 2047)
synth = synthio.Synthesizer(sample_rate=48000)
i2s = board.I2SOUT()
i2s.play(synth)
for mode, f0, q in %r:
    filt = synthio.Biquad(getattr(synthio.FilterMode, mode), f0, Q=q)
    synth.press(synthio.Note(48000 / 2048, waveform=impulse, filter=filt))
    time.sleep(0.3)
    synth.release_all()
    time.sleep(0.1)
i2s.stop()
""" % [(m, f, q) for m, f, q, _ in FILTERS]
    output, frames, params, raw, sox = run(args, program)
    parts = segments(frames[:, 0], 3000)
    check(len(parts) == len(FILTERS), "%d sounds for %d filters" % (len(parts), len(FILTERS)))
    for (start, end), (mode, f0, q, table) in zip(parts, FILTERS):
        b, a = cookbook(mode, f0, q, 48000)
        check(np.allclose(np.concatenate([b, a[1:]]), table, atol=2e-6), "%s coefficients %r" % (mode, (b, a)))
        period = frames[start + 4096 : start + 4096 + 2048, 0].astype(float)
        measured = np.abs(np.fft.rfft(period)) / (32767 * 32767 / 65536)
        w, h = signal.freqz(b, a, worN=len(measured), whole=False, fs=48000, include_nyquist=True)
        reference = np.abs(h)
        strong = reference > 0.03
        db = 20 * np.log10(measured[strong] / reference[strong])
        check(np.max(np.abs(db)) < 0.3, "%s response off by %.3f dB" % (mode, np.max(np.abs(db))))
        check(np.max(np.abs(measured - reference)) < 0.005, "%s response error %.4f" %
              (mode, np.max(np.abs(measured - reference))))


def midi_onsets(args):
    mid = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    events = [
        mido.Message("note_on", note=60, velocity=100, time=0),
        mido.Message("note_on", note=60, velocity=0, time=48),   # velocity 0 releases
        mido.Message("note_on", note=64, velocity=90, time=48),  # running status
        mido.Message("note_off", note=64, velocity=0, time=96),
        mido.MetaMessage("set_tempo", tempo=250000, time=0),     # twice as fast
        mido.Message("note_on", note=67, velocity=80, time=96),
        mido.Message("note_on", note=67, velocity=0, time=48),
        mido.MetaMessage("set_tempo", tempo=1000000, time=0),    # half the first speed
        mido.Message("program_change", program=5, time=24),
        mido.Message("note_on", note=72, velocity=70, time=24),
        mido.Message("note_off", note=72, velocity=0, time=96),
    ]
    track.extend(events)
    data = io.BytesIO()
    mid.save(file=data)
    raw = data.getvalue()
    body = raw[raw.index(b"MTrk") + 8 :]
    check(b"\x90\x3c\x00" not in body and b"\x3c\x00" in body, "mido did not use running status")
    t, ons, offs = 0.0, [], []
    for msg in mido.MidiFile(file=io.BytesIO(raw)):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            ons.append(t)
        elif msg.type in ("note_on", "note_off"):
            offs.append(t)
    program = """import board, synthio, time
with open("/song.mid", "rb") as f:
    track = synthio.from_file(f, sample_rate=8000)
print(track.tempo, track.error_location)
i2s = board.I2SOUT()
i2s.play(track)
while i2s.playing:
    time.sleep(0.05)
print("ended")
"""
    output, frames, params, raw_wav, sox = run(args, program, {"/song.mid": raw})
    check(output.split() == ["192", "None", "ended"], "output %r" % output)
    parts = segments(frames[:, 0], 100)
    check(len(parts) == len(ons), "%d sounds for %d notes" % (len(parts), len(ons)))
    origin = parts[0][0] / 8000 - ons[0]
    for (start, end), on, off in zip(parts, ons, offs):
        # A release silences the note within the next 256-frame chunk.
        check(abs(start / 8000 - origin - on) < 0.002, "onset at %.4f s for %.4f s" % (start / 8000 - origin, on))
        check(-0.002 < end / 8000 - origin - off < 0.002 + 2 * 256 / 8000,
              "end at %.4f s for a release at %.4f s" % (end / 8000 - origin, off))


def long_wait_and_tempo_change(args):
    # A wait of 9 s (72000 frames, more than one 16-bit count) halved in speed
    # 3 s in: the 6 s still to wait become 12 s.  Then the track ends (0.4 s
    # after its last note) and a looping output starts it again at the tempo
    # last set.
    track = bytes([0x00, 0x90, 60, 100, 10, 0x80, 60, 0, 0x87, 0x04, 0x90, 64, 100, 10, 0x80, 64, 0,
                   20, 0xFF, 0x2F, 0x00])
    program = """import board, synthio, time
track = synthio.MidiTrack(%r, 100, sample_rate=8000)
i2s = board.I2SOUT()
i2s.play(track, loop=True)
time.sleep(3)
track.tempo = 50
time.sleep(13)
i2s.stop()
print(track.tempo, track.error_location)
""" % track
    output, frames, params, raw, sox = run(args, program)
    check(output.split() == ["50", "None"], "output %r" % output)
    parts = segments(frames[:, 0], 100)
    onsets = [(start - parts[0][0]) / 8000 for start, end in parts]
    lengths = [(end - start) / 8000 for start, end in parts]
    # The output renders a little ahead of the program's clock.
    check(len(onsets) == 3 and abs(onsets[1] - 15.1) < 0.1, "onsets %r" % onsets)
    check(abs(onsets[2] - onsets[1] - 0.6) < 0.04 and abs(lengths[2] - 0.2) < 0.04,
          "after the loop: onsets %r, lengths %r" % (onsets, lengths))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    for test in (pitches, envelope_levels, ring_panning_and_resized_waveform, biquad_responses, midi_onsets,
                 long_wait_and_tempo_change):
        test(args)
        print(test.__name__, "ok")


if __name__ == "__main__":
    main()
