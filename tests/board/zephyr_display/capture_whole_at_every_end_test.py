#!/usr/bin/env python3
"""A WAV capture (--i2s_capture) is a file a player opens however the board
ends: its header's sizes count the samples written, also when the board
ends on a lost display (the X server stopped: status 129) and when the
end's bound ends it as a power cut (a native call that never gives way,
the BK_HOLD_AFTER_OUTPUT hook, then SIGTERM: 143).  Python's wave module
and sox read the file's samples, and the sizes match what it holds.

Usage: capture_whole_at_every_end_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from x_server import XServer  # noqa: E402

PROGRAM = b"""\
import array, audiocore, board, time
i2s = board.I2SOUT()
data = array.array("h", [(i * 37) %% 2000 - 1000 for i in range(800)])
i2s.play(audiocore.RawSample(data, sample_rate=8000), loop=True)
time.sleep(1)
print(%s)
while True:
    time.sleep(0.1)
"""


def start(args, tmp, image, capture, env, extra=()):
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--i2s_earless",
           "--i2s_capture=" + capture, *extra]
    return subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                            env=env)


def lost_display(args, tmp, image, capture):
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM % b'"PLAYING"'})
    with XServer() as x:
        proc = start(args, tmp, image, capture, x.env)
        try:
            bh.read_console_until(proc, b"PLAYING", "lost display")
            x.stop(hold=True)
            bh.ends_with(proc, "lost display", 129)
        finally:
            bh.kill_board(proc)


def bound(args, tmp, image, capture):
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM % b'"HOLD" + "!"'})
    proc = start(args, tmp, image, capture, dict(bh.ENV, BK_HOLD_AFTER_OUTPUT="HOLD!"), ["--display_headless"])
    try:
        bh.read_console_until(proc, b"HOLD!", "the bound's end")
        _, err = bh.ends_with(proc, "the bound's end", 143, signal.SIGTERM)
    finally:
        bh.kill_board(proc)
    assert b"as at a power cut" in err, "the bound's end: no power-cut line:\n%s" % err.decode(errors="replace")


CASES = {"a lost display": lost_display, "the bound's end": bound}


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="capture-ends-") as tmp:
        for name, case in CASES.items():
            image = os.path.join(tmp, "flash.bin")
            capture = os.path.join(tmp, "capture.wav")
            case(args, tmp, image, capture)
            with open(capture, "rb") as f:
                raw = f.read()
            riff, data = struct.unpack_from("<I", raw, 4)[0], struct.unpack_from("<I", raw, 40)[0]
            assert 0 < data <= len(raw) - 44 and riff == data + 36, "%s: the header's sizes %d, %d for %d bytes" % (
                name, riff, data, len(raw))
            with wave.open(capture, "rb") as w:
                frames = w.getnframes()
                assert frames > 0 and len(w.readframes(frames)) == data, "%s: wave reads %d frames" % (name, frames)
            sox = subprocess.run(["soxi", "-s", capture], capture_output=True, text=True)
            assert sox.returncode == 0 and int(sox.stdout) == frames, "%s: soxi: %s%s" % (name, sox.stdout,
                                                                                          sox.stderr)
            print("%s: the capture holds %d frames, its sizes true" % (name, frames))
            os.remove(capture)
    return 0


if __name__ == "__main__":
    sys.exit(main())
