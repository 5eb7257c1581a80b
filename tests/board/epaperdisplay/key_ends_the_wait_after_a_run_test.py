#!/usr/bin/env python3
"""A key typed while the supervisor waits for an e-paper busy pin that never
clears ends that wait at once, on a paced board (simulated time keeps to the
host's clock), so Ctrl-D reloads long before the wait would give up on the
pin (a minute): the refresh after a run of a primary display that shows the
console, and the clean-up after a run that releases a program's own display
left updating.

Usage: key_ends_the_wait_after_a_run_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The first run leaves the panel with its busy pin held at its busy level
# (busy_state False on an unconnected pin); the second reports.
PROGRAM = b"""\
import board, displayio, epaperdisplay, fourwire, os, supervisor
from microcontroller import pin
if "ran" in os.listdir("/"):
    kept = supervisor.runtime.display
    print("reloaded,", "kept, updating %%s" %% kept.busy if kept is not None else "nothing kept")
else:
    open("/ran", "w").close()
    displayio.release_displays()
    bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)
    display = epaperdisplay.EPaperDisplay(
        bus, %s, b"\\x10\\x01\\x01", width=64, height=32, ram_width=64, ram_height=32,
        write_black_ram_command=0x24, refresh_display_command=0x20, busy_pin=pin.P_07, busy_state=False)
    %s
    print("shown")
"""

# (what waits, the start sequence, the line that leaves the display to it,
# what the reload says).  The refresh after a run waits for the pin after
# the start sequence's command; the program's own refresh, which would wait
# there too, has an empty one.
CASES = (
    ("the refresh after a run", b'b"\\x12\\x00"', b"supervisor.runtime.display = display",
     b"reloaded, kept, updating True\r\n"),
    ("the clean-up after a run", b'b""', b"display.root_group = displayio.Group(); display.refresh()",
     b"reloaded, nothing kept\r\n"),
)


def main():
    args = bh.script_args()
    for name, start_sequence, line, reloaded in CASES:
        with tempfile.TemporaryDirectory(prefix="epaper-key-") as tmp:
            image = os.path.join(tmp, "flash.bin")
            bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM % (start_sequence, line)})
            proc = bh.start_console_board(args.brasswick, image, tmp, args=("-rt", "--display_headless"))
            try:
                bh.read_console_until(proc, b"Code done running.\r\n", name + ": first run")
                proc.stdin.write(b"\x04")
                proc.stdin.flush()
                bh.read_console_until(proc, reloaded, name + ": reload")
            finally:
                bh.kill_board(proc)
        print("Ctrl-D ended %s's wait for the busy pin and reloaded" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
