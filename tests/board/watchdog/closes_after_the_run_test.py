#!/usr/bin/env python3
"""A program arms the watchdog (RESET or RAISE mode, fed in its loop) and
holds a file open for writing, 3000 bytes written and not yet closed; the
board then closes the file for it: at the program's end (clean, by an
error or by Ctrl-C from the console), at microcontroller.reset(), at
supervisor.reload(), and at every end from outside (SIGTERM,
SIGINT as Ctrl-] sends it, SIGHUP, a closed console, the -stop_at time
limit).  Ended from outside, the program may also hold the file in a `with`
block, which closes it as the end stops the program.  The watchdog's
timeout is shorter than that close (a Python block device that takes 0.4 s
a write under a 1 s watchdog; the SD card and the drive under a 0.02 s
watchdog), and nothing feeds it there: the countdown is held from the run's
end (from the moment the end is asked for), so the close completes.  After
each end: the expected status, no watchdog reset or timeout on the way,
fsck.fat accepts the volume, and the file holds its 3000 bytes.  The same
when the watchdog is stopped at the program's end and the device's own code
arms it in the close: it only counts once the clean-up is over.

Usage: closes_after_the_run_test.py --brasswick EXE --bk-flash EXE [--row K/N]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402
import made_once  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
DATA = b"x" * 3000

PROGRAM = """\
import displayio, microcontroller, os, storage, supervisor, time
from watchdog import WatchDogMode

# The console's display refresh takes simulated time; the timing here is the
# closes' alone.
displayio.release_displays()
VOLUME, MODE, END, IN_A_WITH_BLOCK = %r, WatchDogMode.%s, %r, %r
if microcontroller.cpu.reset_reason == microcontroller.ResetReason.SOFTWARE:
    print("AFTER THE RESET", microcontroller.watchdog.mode)
    raise SystemExit
if VOLUME == "card":
    import board, sdcardio
    from microcontroller import pin
    storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
    path, timeout = "/sd/data.txt", 0.02
elif VOLUME == "device":
    from file_block_device import FileBlockDevice

    class SlowDevice(FileBlockDevice):
        slow = False
        arms = False

        def writeblocks(self, block, buf):
            if self.slow:
                if self.arms:
                    self.arms = False
                    microcontroller.watchdog.timeout = 0.01
                    microcontroller.watchdog.mode = MODE
                time.sleep(0.4)
            super().writeblocks(block, buf)

    try:
        os.mkdir("/img")
    except OSError:
        pass
    device = SlowDevice(open("/img.bin", "r+b"), 128)
    storage.mount(storage.VfsFat(device), "/img")
    device.slow = True
    path, timeout = "/img/data.txt", 1
else:
    path, timeout = "/data.txt", 0.02
f = open(path, "w")
f.write("x" * 3000)
wd = microcontroller.watchdog
if END != "armed in the closes":
    wd.timeout = timeout
    wd.mode = MODE
print("READY")


def until_the_end():
    if END == "armed in the closes":
        device.arms = True
    if END == "error":
        raise ValueError("the program dies")
    if END == "reset":
        microcontroller.reset()
    if END == "reload":
        supervisor.reload()
    if END not in ("end", "armed in the closes"):
        while True:
            wd.feed()
            time.sleep(timeout / 4)


if IN_A_WITH_BLOCK:
    with f:
        until_the_end()
else:
    until_the_end()
"""

VOLUMES = ("drive", "card", "device")
MODES = ("RESET", "RAISE")
# (end, extra arguments, status, whether the program is stopped from outside)
ENDS = (
    ("end", ["--port-resets=2"], 0, False),
    ("error", ["--port-resets=2"], 0, False),
    ("reset", ["--port-resets=4"], 0, False),
    ("reload", ["--port-resets=2"], 0, False),
    ("Ctrl-C", ["--port-resets=2"], 0, False),
    ("SIGTERM", [], 128 + signal.SIGTERM, True),
    ("SIGINT", [], 128 + signal.SIGINT, True),
    ("SIGHUP", [], 128 + signal.SIGHUP, True),
    ("closed console", [], 1, True),
    ("time limit", ["-stop_at=60"], 0, True),
    # The watchdog stopped at the program's end, armed by the device's code
    # in the close.
    ("armed in the closes", ["--port-resets=2"], 0, False),
)
# A program stopped from outside with the file in a `with` block closes it
# itself as it stops; otherwise the board's clean-up closes it.
HOLDS = (("left open", False), ("in a with block", True))
CASES = [(volume, mode, end, extra, status, hold)
         for end, extra, status, stopped in ENDS
         for mode in MODES
         for volume in VOLUMES
         for hold in (HOLDS if stopped else HOLDS[:1])
         if end != "armed in the closes" or volume == "device"]


def file_on(tmp, bk_flash, image, card, volume):
    """The file's bytes on its volume after the run, fsck.fat having
    accepted the volume (None when the file is not there)."""
    if volume == "drive":
        return bh.drive_get(bk_flash, image, "/data.txt")
    if volume == "card":
        fat = card
    else:
        fat = os.path.join(tmp, "inner.img")
        with open(fat, "wb") as f:
            f.write(bh.drive_get(bk_flash, image, "/img.bin") or b"")
    r = subprocess.run(["fsck.fat", "-n", fat], capture_output=True, text=True)
    assert r.returncode == 0 and "Reclaimed" not in r.stdout, "fsck.fat of the %s:\n%s" % (volume, r.stdout)
    got = subprocess.run(["mtype", "-i", fat, "::data.txt"], capture_output=True, env=MTOOLS)
    return got.stdout if got.returncode == 0 else None


def run_case(args, tmp, volume, mode, end, extra, status, hold):
    name = "%s, %s mode, %s, %s" % (end, mode, volume, hold[0])
    # The drive (with its nested image) and the card are made once; each
    # case runs on copies.
    made, made_card, card = (os.path.join(tmp, name) for name in ("made.bin", "made-card.img", "card.img"))
    if not os.path.exists(made):
        os.replace(bh.make_image_with_a_nested_volume(args.bk_flash, tmp, b""), made)
        subprocess.run(["mkfs.fat", "-C", made_card, "8192"], check=True, capture_output=True)
    image = made_once.copy_with_code(args.bk_flash, made, os.path.join(tmp, "flash.bin"),
                                     (PROGRAM % (volume, mode, end, hold[1])).encode())
    shutil.copyfile(made_card, card)
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--sd-card=" + card, "--display_headless", *extra])
    try:
        console = bh.read_console_until(proc, (b"READY\r\n", b"Press any key"), name)
        assert b"READY\r\n" in console, "%s: the program did not start:\n%r" % (name, console[-500:])
        signo = getattr(signal, end, None)
        if end == "closed console":
            proc.stdout.close()
        if end == "Ctrl-C":
            proc.stdin.write(b"\x03")
            proc.stdin.flush()
        out, err = bh.ends_with(proc, name, status, signo)
    finally:
        bh.kill_board(proc)
    console += out or b""
    text = console + err
    assert b"WatchDogTimeout" not in text and b"resetting the board" not in text, \
        "%s: the watchdog fired:\n%s" % (name, text[-1500:].decode(errors="replace"))
    if end == "reset":
        assert b"AFTER THE RESET None" in console, "%s: no run after the reset:\n%r" % (name, console[-500:])
    got = file_on(tmp, args.bk_flash, image, card, volume)
    assert got == DATA, "%s: the file holds %s of %d bytes" % (
        name, "nothing" if got is None else len(got), len(DATA))


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="wd-closes-") as tmp:
        for case in bh.rows(args, CASES):
            try:
                run_case(args, tmp, *case)
                print("%s, %s mode, %s, %s: whole" % (case[2], case[1], case[0], case[5][0]))
            except AssertionError as e:
                failures.append(str(e))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
