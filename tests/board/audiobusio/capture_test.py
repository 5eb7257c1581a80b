#!/usr/bin/env python3
"""What board.I2SOUT plays, read back from the WAV capture of an earless
board (--i2s_earless --i2s_capture=FILE) with Python's wave module, numpy
and sox: samples played as the source holds them (a one-channel source in
both channels at its own rate, WAV data with a LIST chunk, sources whose
buffers do not divide the blocks or end inside a frame), the header's
fields, the switch from one sound to the next, pause and resume, the end of
a short sound, an error of the source on the audio thread, and pacing on
simulated time.

Usage: capture_test.py --brasswick EXE --bk-flash EXE
"""
import io
import os
import re
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture import RAMP, bh, check, np, played, ramp, run, wav_bytes  # noqa: E402


def stereo_raw_sample(args):
    program = """import array, audiocore, board
i2s = board.I2SOUT()
left = %s
data = array.array('h')
for s in left:
    data.append(s)
    data.append(-s)
i2s.play(audiocore.RawSample(data, channel_count=2, sample_rate=22050))
while i2s.playing:
    pass
print("ended")
""" % (RAMP % 3000)
    output, frames, params, raw, sox = run(args, program)
    check(output.strip() == "ended", "output %r" % output)
    expected = np.stack([ramp(3000), -ramp(3000)], axis=1)
    check(np.array_equal(played(frames), expected), "the stereo samples differ from the source")
    check((params.nchannels, params.sampwidth, params.framerate) == (2, 2, 22050), "params %r" % (params,))
    data_bytes = struct.unpack_from("<I", raw, 40)[0]
    check(struct.unpack_from("<I", raw, 4)[0] == 36 + data_bytes, "RIFF size is not 36 + data")
    check(data_bytes == len(raw) - 44 and data_bytes == frames.size * 2, "data size %d" % data_bytes)
    check(struct.unpack_from("<IH", raw, 28) == (22050 * 4, 4), "byte rate and block align")
    fields = dict(re.findall(r"^(Channels|Sample Rate|Precision)\s*:\s*(\S+)", sox, re.M))
    check(fields == {"Channels": "2", "Sample Rate": "22050", "Precision": "16-bit"}, "sox --i reads %r" % fields)


def mono_source_in_both_channels(args):
    program = """import array, audiocore, board, time
i2s = board.I2SOUT()
sample = audiocore.RawSample(%s, sample_rate=8000)
t = time.monotonic()
i2s.play(sample)
while i2s.playing:
    pass
print("%%.2f" %% (time.monotonic() - t))
""" % (RAMP % 8000)
    output, frames, params, raw, sox = run(args, program)
    source = ramp(8000)
    got = played(frames)
    check(len(got) == 8000, "%d frames for 8000 mono samples" % len(got))
    check(np.array_equal(got[:, 0], source) and np.array_equal(got[:, 1], source),
          "the mono samples are not in both channels in order")
    # One second of samples at 8000 per second, on the simulated clock.
    check(abs(float(output) - 1.0) <= 0.05, "1 s of sound took %s s of time.monotonic()" % output)


def wave_file_with_list_chunk(args):
    source = np.stack([ramp(5000), ramp(5000)[::-1]], axis=1).reshape(-1)
    info = b"INFOISFT" + struct.pack("<I", 6) + b"board\x00"
    fixture = wav_bytes(source, 16000, 2, b"LIST" + struct.pack("<I", len(info)) + info)
    with wave.open(io.BytesIO(fixture)) as w:  # an outside reader takes the fixture as it is meant
        check(np.array_equal(np.frombuffer(w.readframes(5000), "<i2"), source), "the fixture is not what it holds")
    program = """import audiocore, board
i2s = board.I2SOUT()
w = audiocore.WaveFile("/list.wav")
i2s.play(w)
while i2s.playing:
    pass
print(w.sample_rate, w.channel_count)
"""
    output, frames, params, raw, sox = run(args, program, {"/list.wav": fixture})
    check(output.strip() == "16000 2", "output %r" % output)
    check(np.array_equal(played(frames).reshape(-1), source), "the WAV data differs from the fixture's")


def small_chunks_lose_nothing(args):
    # 12-byte chunks (a 24-byte buffer) into 512-byte blocks: the chunk
    # that straddles each block's end continues the next block.
    source = ramp(9000).reshape(-1, 2)
    program = """import audiocore, board
i2s = board.I2SOUT()
i2s.play(audiocore.WaveFile(open("/ramp.wav", "rb"), bytearray(24)))
while i2s.playing:
    pass
"""
    output, frames, params, raw, sox = run(args, program, {"/ramp.wav": wav_bytes(source.reshape(-1), 8000, 2)})
    check(np.array_equal(played(frames), source), "samples were lost or moved at block edges")


def frames_split_between_buffers(args):
    # A dry effect whose buffer ends inside a stereo frame (half a frame,
    # a frame and a half): the output puts each frame back together, with
    # every sample in its channel and in order.
    source = ramp(4000).reshape(-1, 2)
    for size in (2, 6):
        program = """import array, audiocore, audiofilters, board, time
i2s = board.I2SOUT()
fx = audiofilters.Distortion(buffer_size=%d, channel_count=2, mix=0.0)
fx.play(audiocore.RawSample(%s, channel_count=2, sample_rate=8000))
i2s.play(fx)
time.sleep(0.3)
i2s.stop()
""" % (size, RAMP % 4000)
        output, frames, params, raw, sox = run(args, program)
        check(np.array_equal(played(frames), source), "%d-byte buffers: the frames differ from the source" % size)


def switch_and_pause(args):
    program = """import array, audiocore, board, time
i2s = board.I2SOUT()
a = array.array('h', [-1000] * 4000)
i2s.play(audiocore.RawSample(a, sample_rate=8000), loop=True)
time.sleep(0.2)
b = %s
i2s.play(audiocore.RawSample(b, sample_rate=8000))
time.sleep(0.1)
i2s.pause()
print(i2s.playing, i2s.paused)
time.sleep(0.3)
i2s.resume()
print(i2s.playing, i2s.paused)
while i2s.playing:
    pass
print("ended")
""" % (RAMP % 6000)
    output, frames, params, raw, sox = run(args, program)
    check(output.split() == ["True", "True", "True", "False", "ended"], "output %r" % output)
    check(not (frames == -1000).any(), "a sample of the first sound follows the switch")
    got = played(frames)
    check(np.array_equal(got[:, 0], ramp(6000)), "pause and resume did not continue the sound where it stopped")


def short_sound_ends(args):
    program = """import array, audiocore, board
i2s = board.I2SOUT()
for n in (1, 100):
    i2s.play(audiocore.RawSample(array.array('h', [500] * n), channel_count=2, sample_rate=48000))
    while i2s.playing:
        pass
    print("ended", n)
i2s.play(audiocore.RawSample(array.array('h', [700] * 100), channel_count=2, sample_rate=48000), loop=True)
print(i2s.playing)
i2s.stop()
print(i2s.playing)
"""
    output, frames, params, raw, sox = run(args, program)
    check(output.split() == ["ended", "1", "ended", "100", "True", "False"], "output %r" % output)


def source_error_stops_the_sound(args):
    # The looping WAV's file is closed under it: the rewind at its end fails
    # on the audio thread, the sound stops and the error is a line on the
    # console; no call of the program raises it.
    program = """import array, audiocore, board, io, struct, time
i2s = board.I2SOUT()
data = bytes(array.array('h', range(1, 401)))
fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
f = io.BytesIO(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
               + b"data" + struct.pack("<I", len(data)) + data)
i2s.play(audiocore.WaveFile(f), loop=True)
f.close()
time.sleep(0.5)
for i in range(2):
    try:
        print(i2s.playing)
    except Exception as e:
        print(type(e).__name__, e)
"""
    output, frames, params, raw, sox = run(args, program)
    check(output.splitlines() == ["Background work stopped: ValueError: I/O operation on closed file", "False",
                                  "False"], "output %r" % output)


CASES = [stereo_raw_sample, mono_source_in_both_channels, wave_file_with_list_chunk, small_chunks_lose_nothing,
         frames_split_between_buffers, switch_and_pause, short_sound_ends, source_error_stops_the_sound]


def main():
    args = bh.script_args()
    for case in CASES:
        case(args)
    print("ok")


if __name__ == "__main__":
    main()
