#!/usr/bin/env python3
"""MP3Decoder heard through board.I2SOUT on an earless board: fixtures
made by lame from sox tones (44.1 kHz stereo and 22.05 kHz mono, CBR and
VBR, one behind an ID3v2 tag whose padding looks like frame headers), the
WAV capture checked against mpg123's decode of the same file, the tone's
frequency and level, `samples_decoded` and `rms_level`; a file cut inside a
frame, a damaged file, a VBR file whose first header is damaged and Layer II
frames after Layer III ones; looping; a new file while playing; a mixer
voice; a socket fed slowly by a host peer, and one whose peer closes.

Usage: mp3_capture_test.py --brasswick EXE --bk-flash EXE
"""
import os
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mp3_fixtures import frames, id3v2_tag, peak_hz, reference, tone_mp3  # noqa: E402
from capture import bh, check, np, run  # noqa: E402

PLAY = """import audiomp3, board
m = audiomp3.MP3Decoder(%s)
print(m.sample_rate, m.channel_count)
i2s = board.I2SOUT()
i2s.play(m)
while i2s.playing:
    pass
print(m.samples_decoded, repr(m.rms_level))
"""


def played_channels(capture, channels):
    """The capture as the source's interleaved samples: a one-channel
    source plays in both channels, which must agree."""
    if channels == 1:
        check(np.array_equal(capture[:, 0], capture[:, 1]), "a mono source differs between the channels")
        return capture[:, 0]
    return capture.reshape(-1)


def agree(got, expected, what):
    # Both decoders run the same floating-point synthesis; one step of
    # rounding is the tolerance, and they are expected to agree exactly.
    check(len(got) == len(expected), "%s: %d samples, mpg123 gives %d" % (what, len(got), len(expected)))
    diff = np.abs(got.astype(np.int32) - expected.astype(np.int32)).max() if len(got) else 0
    check(diff <= 1, "%s: samples differ from mpg123's by up to %d" % (what, diff))


def plays_as_mpg123_decodes(args, tmp):
    table = [
        # name, rate, channels, tone (Hz), lame arguments, ID3v2 tag bytes
        ("stereo-cbr", 44100, 2, 440, ["-b", "128"], 0),
        ("mono-cbr", 22050, 1, 1000, ["-b", "64"], 0),
        ("stereo-vbr", 44100, 2, 660, ["-V", "4"], 0),
        # Frames of 1440 bytes: more than half the 2048-byte input buffer.
        ("stereo-32k-320", 32000, 2, 500, ["-b", "320"], 0),
        ("mono-tagged", 22050, 1, 1500, ["-b", "32"], 600),
    ]
    for name, rate, channels, hz, lame_args, tag_size in table:
        path = tone_mp3(tmp, name, rate, channels, hz, 0.6, lame_args)
        data = open(path, "rb").read()
        if tag_size:
            data = id3v2_tag(tag_size) + data
            with open(path, "wb") as f:
                f.write(data)
        walk = frames(data)
        per_channel = walk[0][2]
        check(len(walk) > 10 and all(f[3:] == (channels, rate) for f in walk), "%s: the fixture's frames" % name)
        output, capture, params, raw, sox = run(args, PLAY % '"/t.mp3"', {"/t.mp3": data})
        lines = output.split()
        check(lines[:2] == [str(rate), str(channels)], "%s: output %r" % (name, output))
        check(int(lines[2]) == len(walk) * per_channel * channels, "%s: samples_decoded %s for %d frames"
              % (name, lines[2], len(walk)))
        check(params.framerate == rate, "%s: the capture runs at %d" % (name, params.framerate))
        # One block per frame: the capture holds every frame, nothing more.
        check(params.nframes == len(walk) * per_channel, "%s: %d frames captured for %d MP3 frames"
              % (name, params.nframes, len(walk)))
        got = played_channels(capture, channels)
        expected = reference(path)
        agree(got, expected, name)
        middle = got.reshape(-1, channels)[len(got) // channels // 4: len(got) // channels * 3 // 4, 0]
        check(abs(peak_hz(middle, rate) - hz) < 3, "%s: the tone peaks at %.1f Hz" % (name, peak_hz(middle, rate)))
        level = np.sqrt(np.mean(middle.astype(np.float64) ** 2))
        check(abs(level - 0.5 * 32767 / np.sqrt(2)) < 0.05 * 32767 * 0.5, "%s: level %.0f" % (name, level))
        # rms_level of the last frame: the root of its sum of squares over
        # its sample count.
        last = expected[-per_channel * channels:].astype(np.float64)
        want = np.sqrt(np.sum(last ** 2)) / len(last)
        check(abs(float(lines[3]) - want) <= 1e-4 * want, "%s: rms_level %s, want %.4f" % (name, lines[3], want))


def damaged_streams(args, tmp):
    path = tone_mp3(tmp, "damage", 44100, 2, 440, 0.6, ["-b", "128"])
    data = open(path, "rb").read()
    walk = frames(data)
    expected = reference(path)
    per_frame = 2304
    program = PLAY % '"/t.mp3"' + 'print("ended")\n'

    # Cut inside frame 20: twenty frames play, then the end.
    cut = data[: walk[20][0] + walk[20][1] // 2]
    output, capture, params, raw, sox = run(args, program, {"/t.mp3": cut})
    check(output.split()[2] == str(20 * per_frame) and output.split()[-1] == "ended", "cut: output %r" % output)
    agree(capture.reshape(-1)[: 20 * per_frame], expected[: 20 * per_frame], "cut")
    check(not capture.reshape(-1)[20 * per_frame:].any(), "cut: sound after the last whole frame")

    # Junk over frames 10 to 12: the frames before play as they are, the
    # sound goes on to the end.
    rng = np.random.default_rng(7)
    junk = rng.integers(0, 256, walk[13][0] - walk[10][0], dtype=np.uint8).tobytes()
    damaged = data[: walk[10][0]] + junk + data[walk[13][0]:]
    output, capture, params, raw, sox = run(args, program, {"/t.mp3": damaged})
    check(output.split()[-1] == "ended", "junk: output %r" % output)
    agree(capture.reshape(-1)[: 10 * per_frame], expected[: 10 * per_frame], "junk")
    check(int(output.split()[2]) >= 20 * per_frame, "junk: the frames after the damage did not play")

    # Layer II frames after eight Layer III frames: the sound stops there.
    layer2 = (b"\xff\xfd\x90\x64" + bytes(413)) * 5
    output, capture, params, raw, sox = run(args, program, {"/t.mp3": data[: walk[8][0]] + layer2})
    check(output.split()[2:] == [str(8 * per_frame), "0.0", "ended"], "layer II: output %r" % output)
    # An error cuts the sound where it is: what was heard is the start.
    heard = capture.reshape(-1)[: 8 * per_frame]
    agree(heard, expected[: len(heard)], "layer II")
    check(len(heard) >= 4 * per_frame and not capture.reshape(-1)[8 * per_frame:].any(), "layer II: the capture")


def damaged_first_frame(args, tmp):
    # A VBR file whose first (Info) frame lost its sync byte and whose next
    # header byte was changed: nothing in it decodes (mpg123 gives no
    # sample either), the first pull fails, and the output ends at once.
    path = tone_mp3(tmp, "vbr-damaged", 22050, 1, 440, 1.0, ["-V", "9"])
    data = bytearray(open(path, "rb").read())
    check(data[0] == 0xFF and data[3] == 0xC4, "the fixture's first header: %r" % bytes(data[:4]))
    data[0], data[3] = 0xEF, 0x64
    damaged = os.path.join(tmp, "damaged.mp3")
    with open(damaged, "wb") as f:
        f.write(data)
    check(len(reference(damaged)) == 0, "mpg123 decodes the damaged file")
    output, capture, params, raw, sox = run(args, PLAY % '"/t.mp3"' + 'print("ended")\n', {"/t.mp3": bytes(data)})
    check(output.split() == ["22050", "1", "0", "0.0", "ended"], "damaged first frame: output %r" % output)
    check(not capture.any(), "damaged first frame: sound in the capture")


def loops_and_new_files(args, tmp):
    short = open(tone_mp3(tmp, "short", 22050, 1, 700, 0.25, ["-b", "64"]), "rb").read()
    other = open(tone_mp3(tmp, "other", 22050, 1, 2000, 0.4, ["-b", "64"]), "rb").read()
    one_pass = reference(os.path.join(tmp, "short.mp3"))
    program = """import audiomp3, board, time
m = audiomp3.MP3Decoder("/short.mp3")
i2s = board.I2SOUT()
i2s.play(m, loop=True)
seen = []
for i in range(16):
    time.sleep(0.05)
    seen.append(m.samples_decoded)
print(seen)
m.open("/other.mp3")
time.sleep(0.2)
i2s.stop()
"""
    output, capture, params, raw, sox = run(args, program, {"/short.mp3": short, "/other.mp3": other})
    seen = eval(output.strip().splitlines()[0])
    check(all(s % 576 == 0 for s in seen), "samples_decoded steps: %r" % seen)
    check(any(b < a for a, b in zip(seen, seen[1:])), "samples_decoded never started over: %r" % seen)
    got = capture[:, 0]
    n = len(one_pass)
    check(np.array_equal(got[:n], one_pass) and np.array_equal(got[n:2 * n], one_pass),
          "the second pass differs from the first or from mpg123's decode")
    tail = got[2 * n:]
    tail = tail[np.nonzero(tail)[0][-1] - 2048: np.nonzero(tail)[0][-1]]
    check(abs(peak_hz(tail, 22050) - 2000) < 15, "the new file did not take over (%.0f Hz)" % peak_hz(tail, 22050))


def through_a_mixer_voice(args, tmp):
    # Stereo frames of 2304 samples into a mixer of 1024-byte buffers: the
    # voice takes each frame in pieces.
    path = tone_mp3(tmp, "mixed", 44100, 2, 880, 0.5, ["-b", "128"])
    program = """import audiomixer, audiomp3, board
m = audiomp3.MP3Decoder("/t.mp3")
mixer = audiomixer.Mixer(voice_count=1, sample_rate=44100, channel_count=2)
i2s = board.I2SOUT()
i2s.play(mixer)
mixer.voice[0].play(m)
while mixer.voice[0].playing:
    pass
i2s.stop()
print(m.samples_decoded)
"""
    output, capture, params, raw, sox = run(args, program, {"/t.mp3": open(path, "rb").read()})
    expected = reference(path)
    check(output.strip() == str(len(expected)), "mixer: output %r" % output)
    got = capture.reshape(-1)
    start = np.nonzero(got)[0][0] & ~1
    heard = got[start: start + len(expected)]
    first = np.nonzero(expected)[0][0] & ~1
    # stop drops what the device still held: at most its four blocks.
    check(len(heard) >= len(expected) - first - 4 * 512, "mixer: %d samples heard" % len(heard))
    agree(heard, expected[first: first + len(heard)], "mixer")


def socket_fed_by_a_peer(args, tmp):
    path = tone_mp3(tmp, "net", 44100, 2, 440, 0.5, ["-b", "128"])
    data = open(path, "rb").read()
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(30)
    port = server.getsockname()[1]

    def feed():
        # Slices with pauses: the board waits for bytes while it plays.
        conn, _ = server.accept()
        with conn:
            for i in range(0, len(data), 1500):
                conn.sendall(data[i: i + 1500])
                time.sleep(0.02)

    peer = threading.Thread(target=feed, daemon=True)
    peer.start()
    program = """import audiomp3, board, hostnetwork, socketpool, time
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
s.connect(("127.0.0.1", %d))
m = audiomp3.MP3Decoder(s)
i2s = board.I2SOUT()
i2s.play(m)
turns = 0
while i2s.playing:
    time.sleep(0.01)
    turns += 1
print(m.samples_decoded, turns > 10)
i2s.stop()
""" % port
    output, capture, params, raw, sox = run(args, program)
    peer.join(30)
    server.close()
    walk = frames(data)
    check(output.split() == [str(len(walk) * 2304), "True"], "socket: output %r" % output)
    # Frames that waited for bytes were silence: drop every silent block
    # (one block is one frame here) on both sides and compare.
    def sounding(blocks):
        blocks = blocks.reshape(-1, 2304)
        return blocks[blocks.any(axis=1)].reshape(-1)
    agree(sounding(capture.reshape(-1)), sounding(reference(path)), "socket")


def socket_closed_by_the_peer(args, tmp):
    # The peer sends a short file at once and closes: the decoder plays
    # what came and ends, a read of no bytes being the end of the stream.
    path = tone_mp3(tmp, "closing", 22050, 1, 700, 0.3, ["-b", "64"])
    data = open(path, "rb").read()
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(30)

    def feed():
        conn, _ = server.accept()
        with conn:
            conn.sendall(data)

    peer = threading.Thread(target=feed, daemon=True)
    peer.start()
    program = """import audiomp3, board, hostnetwork, socketpool, time
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
s.connect(("127.0.0.1", %d))
m = audiomp3.MP3Decoder(s)
i2s = board.I2SOUT()
i2s.play(m)
while i2s.playing:
    time.sleep(0.01)
print(m.samples_decoded)
""" % server.getsockname()[1]
    output, capture, params, raw, sox = run(args, program)
    peer.join(30)
    server.close()
    expected = reference(path)
    check(output.split() == [str(len(expected))], "closing socket: output %r, %d samples in the file"
          % (output, len(expected)))
    agree(played_channels(capture, 1)[: len(expected)], expected, "closing socket")


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="mp3-") as tmp:
        for case in (plays_as_mpg123_decodes, damaged_streams, damaged_first_frame, loops_and_new_files,
                     through_a_mixer_voice, socket_fed_by_a_peer, socket_closed_by_the_peer):
            case(args, tmp)
    print("ok")


if __name__ == "__main__":
    main()
