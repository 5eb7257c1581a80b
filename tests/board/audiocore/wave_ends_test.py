#!/usr/bin/env python3
"""A WaveFile whose data stop short of what its header says ends the sound:
a sox-made 8 kHz mono file without its last byte, and one whose data chunk
claims more bytes than the file holds, each played through board.I2SOUT
until `playing` falls.  The chunks read whole play as the file holds them;
the short read ends the source at once, so nothing of it is heard.

Usage: wave_ends_test.py --brasswick EXE --bk-flash EXE
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "audiobusio"))
from capture import bh, check, np, played, run  # noqa: E402

PROGRAM = """import audiocore, board, time
w = audiocore.WaveFile("/t.wav")
i2s = board.I2SOUT()
start = time.monotonic()
i2s.play(w)
while i2s.playing:
    pass
print("ended", time.monotonic() - start < 1)
"""


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="wave-") as tmp:
        path = os.path.join(tmp, "t.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "0.1", "sine", "500",
                        "vol", "0.5"], check=True)
        whole = open(path, "rb").read()
        data_at = whole.index(b"data") + 8
        samples = np.frombuffer(whole[data_at:], dtype="<i2")
        check(len(samples) == 800, "sox made %d samples" % len(samples))
        size_at = data_at - 4
        beyond = whole[:size_at] + struct.pack("<I", 100000) + whole[data_at:]
        # Chunks of 256 bytes: six read whole, the seventh comes up short.
        # The error stops the output where it is, so of the chunks before
        # it the start is heard (at least the first block), never more.
        for label, data, least, most in (("whole", whole, 800, 800), ("last byte missing", whole[:-1], 256, 768),
                                         ("size beyond the file", beyond, 256, 768)):
            output, capture, params, raw, sox = run(args, PROGRAM, {"/t.wav": data})
            check(output.strip() == "ended True", "%s: output %r" % (label, output))
            check(np.array_equal(capture[:, 0], capture[:, 1]), "%s: the channels differ" % label)
            heard = len(played(capture))
            check(least <= heard <= most and np.array_equal(capture[:heard, 0], samples[:heard]),
                  "%s: %d samples heard, want the file's first %d to %d" % (label, heard, least, most))
    print("ok")


if __name__ == "__main__":
    main()
