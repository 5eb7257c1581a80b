#!/usr/bin/env python3
"""A key typed while the supervisor's refresh after a run waits for an
e-paper busy pin that never clears ends that wait at once: on a paced board
(simulated time keeps to the host's clock) Ctrl-D reloads long before the
refresh would give up on the pin, and the prompt of the wait is never shown.

Usage: key_ends_the_wait_after_a_run_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The first run leaves the panel showing the console with its busy pin held
# at its busy level (busy_state False on an unconnected pin); the second
# reports what the refresh after the first left.
PROGRAM = b"""\
import board, displayio, epaperdisplay, fourwire, supervisor
from microcontroller import pin
kept = supervisor.runtime.display
if isinstance(kept, epaperdisplay.EPaperDisplay):
    print("kept, updating", kept.busy)
else:
    displayio.release_displays()
    bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)
    supervisor.runtime.display = epaperdisplay.EPaperDisplay(
        bus, b"\\x12\\x00", b"\\x10\\x01\\x01", width=64, height=32, ram_width=64, ram_height=32,
        write_black_ram_command=0x24, refresh_display_command=0x20, busy_pin=pin.P_07, busy_state=False)
    print("shown")
"""


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="epaper-key-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        proc = bh.start_console_board(args.brasswick, image, tmp, args=("-rt", "--display_headless"))
        try:
            bh.read_console_until(proc, b"Code done running.\r\n", "first run")
            proc.stdin.write(b"\x04")
            proc.stdin.flush()
            console = bh.read_console_until(proc, b"kept, updating True\r\n", "reload")
        finally:
            bh.kill_board(proc)
    before_reload = console.split(b"soft reboot")[0]
    assert b"Press any key" not in before_reload, "the wait after the run outlasted the key:\n%r" % console
    print("Ctrl-D ended the wait for the busy pin and reloaded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
