#!/usr/bin/env python3
"""Read code asks for microcontroller.reset() while the program holds a
3,000-byte file open on the sound's own volume (a Python block device over
the SD card) and another on the drive: the board starts again, within the
end's bound, however the program catches its stop, and both files read
back whole; fsck.fat -n accepts the card and the drive.

The read code runs on the sound output's thread (a read of the playing
sound), or on the program's own thread (the first read `play()` makes,
inside its call on the volume).  The program catches its stop in each of
the ways a program can: not at all, a bare `except:`, `except
BaseException`, an except naming the stops, a `finally` that sleeps, a
handler that sleeps catching again, a loop that never waits, a handler
that makes a native call longer than the bound, an end that leaves the
clean-up's close a device code that never returns, a call of its own into
the volume whose device code sleeps for ever, catching.  The board runs
unpaced with `-stop_at`: a reset that does not come within the bound
leaves the second start out of the transcript.

Usage: handed_resets_whatever_the_program_catches_test.py --brasswick EXE --bk-flash EXE
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402
import made_once  # noqa: E402

# step() starts the sound once (the hook set to run on the thread the row
# names), then waits or computes a moment; CATCH calls it for ever.
PROGRAM = b"""
import audiocore
import board
import microcontroller
import os
import sdcardio
import storage
import struct
import time
from microcontroller import pin


class HookedCard:
    hook = None
    write_hook = None

    def __init__(self, card):
        self.card = card

    def readblocks(self, block, buf):
        hook, self.hook = self.hook, None
        if hook is not None:
            print("in read")
            hook()
        self.card.readblocks(block, buf)

    def writeblocks(self, block, buf):
        hook, self.write_hook = self.write_hook, None
        if hook is not None:
            hook()
        self.card.writeblocks(block, buf)

    def ioctl(self, op, arg):
        if op == 4:
            return self.card.count()
        if op == 5:
            return 512


device = HookedCard(sdcardio.SDCard(board.SPI(), pin.P_10))
storage.mount(storage.VfsFat(device), "/sd")
if microcontroller.cpu.reset_reason == microcontroller.ResetReason.SOFTWARE:
    for path in ("/sd/held.txt", "/held.txt"):
        with open(path) as f:
            print("started again:", path, os.stat(path)[6], f.read() == "h" * 3000)
else:
    data = bytes(32000)
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    with open("/sd/s.wav", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data"
                + struct.pack("<I", len(data)) + data)
    held = [open(path, "w") for path in ("/sd/held.txt", "/held.txt")]
    for f in held:
        f.write("h" * 3000)
    i2s = board.I2SOUT()
    started = []

    def ask():
        microcontroller.reset()

    def stay():
        while True:
            try:
                time.sleep(1000)
            except BaseException:
                pass

    def ask_and_stay():
        try:
            microcontroller.reset()
        except SystemExit:
            pass
        stay()

    def step(wait=True):
        if not started:
            started.append(True)
            sound = audiocore.WaveFile(open("/sd/s.wav", "rb"))
            if ON_PROGRAM_THREAD:
                device.hook = HOOK
            i2s.play(sound, loop=True)
            device.hook = HOOK
        if wait:
            time.sleep(0.1)
        else:
            sum(range(1000))

CATCH
"""

CATCHES = {
    "nothing": b"""    while True:
        step()""",
    "bare except": b"""    while True:
        try:
            step()
        except:
            pass""",
    "except BaseException": b"""    while True:
        try:
            step()
        except BaseException:
            pass""",
    "except the stops": b"""    while True:
        try:
            step()
        except (KeyboardInterrupt, ReloadException, SystemExit):
            pass""",
    "a finally that sleeps": b"""    try:
        while True:
            step()
    finally:
        time.sleep(5000)""",
    "a handler that sleeps, catching": b"""    while True:
        try:
            step()
        except BaseException:
            try:
                time.sleep(5000)
            except BaseException:
                pass""",
    "a loop that never waits": b"""    while True:
        try:
            step(False)
        except BaseException:
            pass""",
    # A native call runs no background pass: its own turns stop it.
    "a long native call in its handler": b"""    while True:
        try:
            step()
        except BaseException:
            int("9" * 200000)""",
    # Ends, and leaves its device code for its clean-up's close to run:
    # a close that never returns, catching every stop.
    "a close its clean-up runs that never returns": b"""    try:
        while True:
            step()
    finally:
        device.write_hook = stay""",
    "a device call of its own that never returns": b"""    step()
    device.write_hook = stay
    with open("/sd/other.txt", "w") as f:
        f.write("o" * 600)
        f.flush()""",
}

# Where the read code runs (on the program's thread or not) and what it is:
# read code on the program's thread that catches its end and sleeps on
# inside the volume's call, catching every stop, holds the reset no longer
# than the others do.
THREADS = {"output's thread": (b"False", b"ask"), "program's thread": (b"True", b"ask"),
           "program's thread, staying in the volume": (b"True", b"ask_and_stay")}

START = (b"\x1b[2K\x1b[0G\x1b[2K\x1b[0GVandrell Brasswick 11.0.0-alpha.3 on 2026-11-12; Native simulator - "
         b"native_sim with native (Zephyr)\r\nBoard ID:native_native_sim_asan\r\nUID:<UID>\r\n"
         b"\x1b[2K\x1b[0Gcode.py output:\r\n")
AGAIN = (START + b"started again: /sd/held.txt 3000 True\r\nstarted again: /held.txt 3000 True\r\n"
         b"\r\nCode done running.\r\n\x1b[2K\x1b[0GAuto-reload is on. Simply save files over USB to run them or "
         b"enter REPL to disable.\r\n\r\nPress any key to enter the REPL. Use CTRL-D to reload.\r\n")
# That close stands still (it stores nothing) for a few seconds of host
# time, which the simulated stop time would outrun: the count of port
# resets ends the board after the second run instead.
STILL_CLOSE = b"a close its clean-up runs that never returns"
STILL_CLOSE_FAILS = (b"Traceback (most recent call last):\r\n  File \"code.py\", line 30, in writeblocks\r\n"
                     b"  File \"code.py\", line 64, in stay\r\nReloadException: \r\n")
# The read code the reset ends on the output's thread is reported as
# background work that stopped; on the program's thread its SystemExit
# is the program's to take.
ENDED_BESIDE = b"Background work stopped: \r\n"


def run_case(args, tmp, case, catch, thread):
    name = "%s, %s" % (catch, thread)
    image = os.path.join(tmp, "flash-%d.bin" % case)
    card = os.path.join(tmp, "card-%d.img" % case)
    on_program_thread, hook = THREADS[thread]
    code = PROGRAM.replace(b"CATCH", CATCHES[catch]).replace(b"ON_PROGRAM_THREAD", on_program_thread)
    code = code.replace(b"HOOK", hook)
    # The empty drive and card are made once, each case writing on a copy.
    made_once.copy_with_code(args.bk_flash, os.path.join(tmp, "empty-flash.bin"), image, code)
    shutil.copyfile(os.path.join(tmp, "empty-card.img"), card)
    # The stop time ends the second start's wait for a key, and guards the
    # bound (10 s of simulated time from the ask; the starts' safe-mode
    # windows besides): a reset later than that never shows the second run.
    still = catch == STILL_CLOSE.decode()
    end = "--port-resets=5" if still else "-stop_at=20"
    try:
        run = bh.run_board(args.brasswick, image, [end, "--sd-card=" + card], cwd=tmp)
    except bh.HarnessError as e:
        return "%s: %s" % (name, e)
    got = run.transcript()
    want = START + b"in read\r\n" + (ENDED_BESIDE if on_program_thread == b"False" else b"")
    if still:
        want += STILL_CLOSE_FAILS + AGAIN[:AGAIN.index(b"\x1b[2K\x1b[0GAuto-reload")]
    else:
        want += AGAIN
    if got != want or run.exit_code != 0:
        print("%s: exit status %d; stderr:\n%s" % (name, run.exit_code, run.stderr))
        bh.show_difference(want, got)
        return "%s: the console or the status differs (above)" % name
    for what, path in (("card", card), ("drive", image)):
        proc = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
        if proc.returncode != 0:
            return "%s: fsck.fat -n finds errors on the %s:\n%s" % (name, what, proc.stdout + proc.stderr)
    os.remove(image)
    os.remove(card)
    return None


def main():
    args = bh.script_args()
    cases = [(catch, thread) for catch in CATCHES for thread in THREADS]

    def run(tmp, number, case):
        if not os.path.exists(os.path.join(tmp, "empty-card.img")):
            bh.make_image(args.bk_flash, os.path.join(tmp, "empty-flash.bin"), {})
            subprocess.run(["mkfs.fat", "-C", os.path.join(tmp, "empty-card.img"), "1024"], check=True,
                           capture_output=True)
        return run_case(args, tmp, number, *case)

    return bh.run_table(args, cases, run, lambda case: "%-44s %-40s" % case)


if __name__ == "__main__":
    sys.exit(main())
