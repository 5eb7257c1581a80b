#!/usr/bin/env python3
"""A program that ends holding board.SPI()'s lock while its e-paper display
on board.SPI updates: the clean-up frees the ended run's bus locks before
it waits on any of them, so releasing the display waits for the update (its
busy pin, until 6 s after power-on) and then sends the stop sequence at
once, not after waiting for the lock until the clean-up's deadline
(65.5 s).  The times are the board's simulated ones: the program prints
its own, and the console's traffic in the trace gives the prompt's.

Usage: clean_up_frees_the_ended_runs_bus_lock_test.py --brasswick EXE --bk-flash EXE
"""
import codecs
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import board, displayio, epaperdisplay, fourwire, time
from microcontroller import pin
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)
display = epaperdisplay.EPaperDisplay(bus, b"", b"\\x02\\x00", width=64, height=32, ram_width=64, ram_height=32,
                                      write_black_ram_command=0x10, refresh_display_command=0x12,
                                      seconds_per_frame=0, busy_pin=pin.P_07, busy_state=True)
display.root_group = displayio.Group()
display.refresh()
print("updating", display.busy, "locked", board.SPI().try_lock())
print("the run ends at %.3f" % time.monotonic())
"""
# The panel is busy from power-on until 6 s.
INPUT = "1ms pin 7 high\n6000ms pin 7 low"
BUSY_UNTIL_NS = 6 * 10**9
# Well below the 65.5 s the clean-up would wait on a lock; the board stops
# at 30 s of simulated time, so a prompt that waited on it never shows.
PROMPT_WITHIN_NS = 10 * 10**9
PROMPT = b"Use CTRL-D to reload."


def tx_times(tracks):
    """The console's bytes in order, and the simulated start of the slice
    that holds each byte."""
    sent = b""
    starts = []
    for line in tracks.get("uart/TX", []):
        start, _, text = line.split(" ", 2)
        data = codecs.escape_decode(text.encode())[0]
        sent += data
        starts += [int(start)] * len(data)
    return sent, starts


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        trace = os.path.join(tmp, "trace.pftrace")
        replay = os.path.join(tmp, "input.pftrace")
        with open(replay, "wb") as f:
            f.write(bh.inputtrace.build(INPUT))
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        run = bh.run_board(args.brasswick, image, ["--trace-file=" + trace, "--input-trace=" + replay, "-stop_at=30"],
                           cwd=tmp)
        with open(trace, "rb") as f:
            tracks = bh.trace_tracks(f.read())
    assert b"updating True locked True" in run.console, run.console[-500:]
    sent, starts = tx_times(tracks)
    ended = sent.find(b"the run ends at ")
    assert ended >= 0, "the program's last line is not on the TX track"
    ended_ns = int(float(sent[ended + 16:].split(b"\r")[0]) * 1e9)
    prompt = sent.find(PROMPT, ended)
    assert prompt >= 0, "no prompt within 30 s of simulated time:\n%r" % sent[-300:]
    waited = starts[prompt] - starts[ended]
    assert ended_ns + waited >= BUSY_UNTIL_NS, "the prompt came before the panel's update ended"
    assert waited < PROMPT_WITHIN_NS, "the prompt came %.3f s after the run's end" % (waited / 1e9)
    print("the prompt came %.1f s after the run's end at %.1f s" % (waited / 1e9, ended_ns / 1e9))
    return 0


if __name__ == "__main__":
    sys.exit(main())
