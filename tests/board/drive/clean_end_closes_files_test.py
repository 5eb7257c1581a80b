#!/usr/bin/env python3
"""Every clean way the board ends (SIGTERM, SIGINT as Ctrl-] sends it under
run.sh, SIGHUP, a closed console, the -stop_at time limit, also over resets) closes the files the program holds open
before the images are written back: whether the end comes while the program
runs, while it catches every exception, in the clean-up after it, or while
the REPL waits with a file opened at its prompt; also a file on the SD card.
After each end fsck.fat finds nothing and the file reads back whole.

Usage: clean_end_closes_files_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

TEXT = b"important\n" * 200

RUNS_ON = b"""\
import time
f = open("/log.txt", "w")
f.write("important\\n" * 200)
print("READY")
while True:
    time.sleep(0.1)
"""

CATCHES_ALL = b"""\
import time
f = open("/log.txt", "w")
f.write("important\\n" * 200)
print("READY")
while True:
    try:
        time.sleep(0.1)
    except BaseException:
        pass
"""

# The program ends; its clean-up then waits for an e-paper panel whose busy
# pin never clears, so the end lands in the clean-up, before files close.
FINISHES = b"""\
import board, displayio, epaperdisplay, fourwire
from microcontroller import pin
f = open("/log.txt", "w")
f.write("important\\n" * 200)
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)
d = epaperdisplay.EPaperDisplay(bus, b"", b"\\x10\\x01\\x01", width=64, height=32, ram_width=64, ram_height=32,
                                write_black_ram_command=0x24, refresh_display_command=0x20, busy_pin=pin.P_07,
                                busy_state=False)
d.refresh()
"""

ON_CARD = b"""\
import board, sdcardio, storage, time
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
f = open("/sd/log.txt", "w")
f.write("important\\n" * 200)
print("READY")
while True:
    time.sleep(0.1)
"""

# Every start writes the file and resets at once, sooner than the time limit
# each image's own clock would reach.
RESETS = b"""\
import microcontroller
with open("/log.txt", "w") as f:
    f.write("important\\n" * 200)
print("READY")
microcontroller.reset()
"""

AT_PROMPT = b"print('READY')\n"
TYPED = b'f = open("/log.txt", "w"); n = f.write("important\\n" * 200)\r'

# (name, program, console text after which the board is ended, how it ends,
# its exit status)
CASES = (
    ("SIGTERM while running", RUNS_ON, b"READY\r\n", signal.SIGTERM, 143),
    ("SIGINT while running", RUNS_ON, b"READY\r\n", signal.SIGINT, 130),
    ("SIGHUP while running", RUNS_ON, b"READY\r\n", signal.SIGHUP, 129),
    ("closed console while running", RUNS_ON, b"READY\r\n", "close", 1),
    ("SIGTERM caught by the program", CATCHES_ALL, b"READY\r\n", signal.SIGTERM, 143),
    ("SIGTERM in the clean-up", FINISHES, b"Code done running.", signal.SIGTERM, 143),
    ("SIGTERM at the REPL", AT_PROMPT, "repl", signal.SIGTERM, 143),
    ("SIGTERM with a file on the card", ON_CARD, b"READY\r\n", signal.SIGTERM, 143),
    ("time limit while running", RUNS_ON, b"READY\r\n", "stop_at", 0),
    ("time limit with a file on the card", ON_CARD, b"READY\r\n", "stop_at", 0),
    ("time limit over resets", RESETS, b"READY\r\n", "stop_at", 0),
)


def reach_repl_with_open_file(proc, name):
    bh.read_console_until(proc, b"Press any key", name)
    proc.stdin.write(b"\r")
    proc.stdin.flush()
    console = bh.read_console_until(proc, b">>> ", name)
    proc.stdin.write(TYPED)
    proc.stdin.flush()
    while console.count(b">>> ") < 2:
        console += bh.read_console_until(proc, b">>> ", name)


def card_file(card, name):
    """The checked card image's /log.txt."""
    fsck = subprocess.run(["fsck.fat", "-n", card], capture_output=True, text=True)
    assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat of the card:\n%s" % (
        name, fsck.stdout)
    got = subprocess.run(["mtype", "-i", card, "::/log.txt"], capture_output=True,
                         env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else None


def run_case(args, tmp, name, program, marker, end, status):
    image = os.path.join(tmp, name.replace(" ", "_") + ".bin")
    card = image + ".sd"
    bh.make_image(args.bk_flash, image, {"/code.py": program})
    subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
    limit = ["-stop_at=10"] if end == "stop_at" else []
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--sd-card=" + card, *limit])
    try:
        if marker == "repl":
            reach_repl_with_open_file(proc, name)
        else:
            bh.read_console_until(proc, marker, name)
        if end == "close":
            proc.stdout.close()
        err = bh.ends_with(proc, name, status, end if isinstance(end, signal.Signals) else None)[1]
        if end == "stop_at":
            assert err.count(b"Stopped at 10.000s") == 1, "%s: the time limit's line:\n%s" % (
                name, err.decode(errors="replace"))
    finally:
        bh.kill_board(proc)
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat:\n%s" % (name, fsck.stdout)
    got = card_file(card, name) if program is ON_CARD else bh.drive_get(args.bk_flash, image, "/log.txt")
    assert got == TEXT, "%s: /log.txt holds %r bytes, not the %d written" % (
        name, None if got is None else len(got), len(TEXT))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="clean-end-") as tmp:
        for case in CASES:
            run_case(args, tmp, *case)
            print("%s: the file is whole" % case[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
