#!/usr/bin/env python3
"""stop() right after pause() and resume(), or right after pause(), of a
looping sound: the output refuses the writes it expects to refuse while the
paused stream plays out, and the board's log names no error for them.

Usage: stop_after_pause_logs_no_error_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import array, audiocore, board, time
ramp = array.array("h", [(i * 37) % 4000 - 2000 for i in range(2000)])
sample = audiocore.RawSample(ramp, sample_rate=22050, channel_count=2)
i2s = board.I2SOUT()
for resume in (True, False, True, False):
    i2s.play(sample, loop=True)
    time.sleep(0.2)
    i2s.pause()
    time.sleep(0.05)
    if resume:
        i2s.resume()
    i2s.stop()
    print("stopped", i2s.playing, i2s.paused)
"""


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        run = bh.run_board(args.brasswick, image, ["--i2s_earless"], cwd=tmp)
    assert run.console.count(b"stopped False False") == 4, run.console[-400:]
    errors = [line for line in run.stderr.splitlines() if "<err>" in line]
    assert not errors, "the log names errors:\n" + "\n".join(errors)
    return 0


if __name__ == "__main__":
    sys.exit(main())
