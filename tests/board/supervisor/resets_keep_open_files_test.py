#!/usr/bin/env python3
"""Every reset a program asks for (microcontroller.reset, a reset into safe
mode, storage.erase_filesystem, supervisor.reload) closes the files the
program holds open for writing on the board's drive and on its SD card
before it goes: the next start reads them whole, and after the board's end
fsck.fat finds nothing on either image and mtools reads the card's file
whole.  A safe-mode reason counts for one start only, also in the
retained-memory file: the start after the safe-mode start runs code.py.

Usage: resets_keep_open_files_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

ON_DRIVE = b"d" * 2000
ON_CARD = b"c" * 2000

# The first start writes both files, leaves them open and resets; a later
# start finds the card's file and tells its size.
PROGRAM = """\
import board, microcontroller, os, sdcardio, storage, supervisor
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
if "log.txt" in os.listdir("/sd"):
    print("AFTER", os.stat("/sd/log.txt")[6])
else:
    drive = open("/log.txt", "w")
    drive.write("d" * 2000)
    card = open("/sd/log.txt", "w")
    card.write("c" * 2000)
    %s
"""

AFTER = b"AFTER 2000\r\n"
SAFE_MODE = b"Press any key to enter the REPL"

# (name, the reset, console text the start after it shows, whether the
# drive keeps its files)
CASES = (
    ("microcontroller.reset", "microcontroller.reset()", AFTER, True),
    ("safe-mode reset", "microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
     "    microcontroller.reset()", SAFE_MODE, True),
    ("storage.erase_filesystem", "storage.erase_filesystem()", b"Code done running.", False),
    ("supervisor.reload", "supervisor.reload()", AFTER, True),
)


def fsck_clean(image, name):
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat -n %s:\n%s" % (
        name, image, fsck.stdout)


def card_file(card):
    got = subprocess.run(["mtype", "-i", card, "::/log.txt"], capture_output=True,
                         env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else None


def run_until(args, tmp, image, card, retained, marker, name):
    """Starts the board, waits for `marker`, ends it with SIGTERM."""
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--sd-card=" + card, "--retained-memory=" + retained])
    try:
        bh.read_console_until(proc, marker, name)
        bh.sigterm_ends_cleanly(proc, name)
    finally:
        bh.kill_board(proc)


def run_case(args, tmp, name, reset, marker, drive_kept):
    image = os.path.join(tmp, name.replace(" ", "_") + ".bin")
    card = image + ".sd"
    retained = image + ".retained"
    bh.make_image(args.bk_flash, image, {"/code.py": (PROGRAM % reset).encode()})
    subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
    run_until(args, tmp, image, card, retained, marker, name)
    if marker == SAFE_MODE:
        # The reason was spent by the safe-mode start.
        run_until(args, tmp, image, card, retained, AFTER, name + ", the start after")
    fsck_clean(image, name)
    fsck_clean(card, name)
    got = card_file(card)
    assert got == ON_CARD, "%s: the card's /log.txt holds %r bytes" % (name, None if got is None else len(got))
    got = bh.drive_get(args.bk_flash, image, "/log.txt")
    assert got == (ON_DRIVE if drive_kept else None), "%s: the drive's /log.txt holds %r bytes" % (
        name, None if got is None else len(got))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="resets-files-") as tmp:
        for case in CASES:
            run_case(args, tmp, *case)
            print("%s: the files are whole" % case[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
