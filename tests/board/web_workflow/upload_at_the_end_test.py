#!/usr/bin/env python3
"""The board's clean end, and every reset the program asks for, undoes an
upload under way, on every volume.

A PUT of a large announced body over an existing file, into the board's
own drive (/lib) or into its SD card (/sd/lib), has sent part of its body
(and waits, or is still sending) when the board is ended (SIGTERM, SIGHUP, SIGINT as Ctrl-] sends it, a
closed console, -stop_at).  The client hears 503 "The volume was
unmounted.", as does another upload whose connection waits unserved behind
it (its body on its way), the board ends with its clean end's status,
neither image keeps a file aside nor the unserved upload's file, fsck.fat -n
accepts both, and the old file is whole.  The same
when the clean-up's close of a file on a Python device never returns, so
that the end waits until its limit and stops it there.  The same
when the program resets (microcontroller.reset(), a reset into safe mode,
storage.erase_filesystem()) while the upload is under way, also from code
a sound source's read runs on the sound output's thread: the board lives
on, so its client hears 503 "The volume was unmounted." every time, and the
old file is whole (or, on the drive erasure, gone with the drive).

The program waits until the upload has taken clusters of its volume
before it says so, and the test ends the board only then: no step races
the host's clock.

Usage: upload_at_the_end_test.py --brasswick EXE --bk-flash EXE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_volumes_test as uv  # noqa: E402
import web_board as wb  # noqa: E402

OLD = b"old = 1\n" * 100
# The announced body; no client sends all of it.
BODY = bytes(range(256)) * 400
PART = 40000

# Mounts the card, waits until an upload into FOLDER has taken clusters of
# its volume, then does THEN (runs on until the board's end, or resets: the
# next start finds the marker file and waits for the end).
PROGRAM = """\
import board, os, sdcardio, storage, time
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
free = os.statvfs("%(folder)s")[3]
print("mounted")
while "reset.txt" in os.listdir("/"):
    time.sleep(0.1)
while not any(name.startswith(".bk-upload") for name in os.listdir("%(folder)s")):
    time.sleep(0.05)
while os.statvfs("%(folder)s")[3] > free - 4:
    time.sleep(0.05)
print("taken")
%(then)s
"""
RUNS_ON = "while True:\n    time.sleep(0.1)"
# Runs on with a file open on a device whose every write, from the next on,
# never returns: the clean-up's close of it holds the end to its limit.
CLOSE_NEVER_RETURNS = """\
from ram_block_device import RAMBlockDevice
class Stuck(RAMBlockDevice):
    stuck = False
    def writeblocks(self, block, buf):
        while self.stuck:
            try:
                time.sleep(0.5)
            except BaseException:
                pass
        super().writeblocks(block, buf)
os.mkdir("/stuck")
device = Stuck(200)
storage.VfsFat.mkfs(device)
storage.mount(storage.VfsFat(device), "/stuck")
held = open("/stuck/held.bin", "wb")
held.write(bytes(4096))
device.stuck = True
while True:
    time.sleep(0.1)"""

# (the client, the bytes of the body it sends, how fast): one that has sent
# part of the body and waits, one still sending when the end comes (the
# service's pass is then writing the volume).  Neither sends the whole body.
CLIENTS = (
    ("waiting", PART, PART * 10),
    ("sending", len(BODY) - PART, 20000),
)
# (how the board is ended, its exit status)
STOP_AT = "-stop_at"
ENDS = (
    (signal.SIGTERM, 128 + signal.SIGTERM),
    (signal.SIGHUP, 128 + signal.SIGHUP),
    (signal.SIGINT, 128 + signal.SIGINT),
    ("a closed console", 1),
    (STOP_AT, 0),
)
# The simulated second -stop_at ends the board at, well after the upload
# has begun (the board runs in real time).
STOP_SECOND = 20
# (the reset, what the program does, whether the drive keeps its files)
MARK = 'open("/reset.txt", "w").close()\n'
# A sound plays from a volume whose device runs the reset from inside a read,
# on the output's thread, while the program sleeps, or while it is inside a
# call on the card (reading a file there), which only its own thread can
# end: the card's files and upload are closed and undone once it has.
ON_THE_OUTPUT_THREAD = """\
import microcontroller
from audio_read_hook import mount_sound
device, sound = mount_sound()
output = board.I2SOUT()
output.play(sound(), loop=True)
device.hook = microcontroller.reset
%s"""
SLEEPS = "while True:\n    time.sleep(0.1)"
READS_THE_CARD = """\
with open("/sd/read.bin", "wb") as f:
    f.write(bytes(20000))
with open("/sd/read.bin", "rb") as f:
    while True:
        f.seek(0)
        f.read()"""
RESETS = (
    ("microcontroller.reset", MARK + "import microcontroller\nmicrocontroller.reset()", True),
    ("a reset into safe mode", MARK + "import microcontroller\n"
     "microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\nmicrocontroller.reset()", True),
    ("storage.erase_filesystem", "storage.erase_filesystem()", False),
    ("microcontroller.reset on the output's thread", MARK + ON_THE_OUTPUT_THREAD % SLEEPS, True),
    ("microcontroller.reset on the output's thread, the program inside a call on the card",
     MARK + ON_THE_OUTPUT_THREAD % READS_THE_CARD, True),
)
LIBRARIES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")


def make_card(path):
    subprocess.run(["mkfs.fat", "-C", path, "1024"], check=True, capture_output=True)
    with open(path + ".old", "wb") as f:
        f.write(OLD)
    for cmd in (["mmd", "-i", path, "::/lib"], ["mcopy", "-i", path, path + ".old", "::/lib/old.py"]):
        subprocess.run(cmd, check=True, capture_output=True, env=uv.MTOOLS_ENV)


def made_images(args, tmp):
    """The card and the drive (but for its program and settings) every case
    starts from, made once: (drive, card)."""
    card = os.path.join(tmp, "card.img")
    make_card(card)
    files = {"/lib/old.py": OLD}
    for name in ("audio_read_hook.py", "ram_block_device.py"):
        with open(os.path.join(LIBRARIES, name), "rb") as f:
            files["/lib/" + name] = f.read()
    drive = os.path.join(tmp, "flash.bin")
    wb.bh.make_image(args.bk_flash, drive, files)
    return drive, card


def old_file(bk_flash, image, card, folder, name="old.py"):
    if folder == "/lib":
        return wb.bh.drive_get(bk_flash, image, "/lib/" + name)
    got = subprocess.run(["mtype", "-i", card, "::/lib/" + name], capture_output=True, env=uv.MTOOLS_ENV)
    return got.stdout if got.returncode == 0 else None


def run_case(args, made, folder, client, sent, rate, end=None, status=None, reset=None, runs_on=RUNS_ON):
    """Ends the board with END (a signal, a closed console) once the upload
    has taken clusters, the program going on with RUNS_ON, or has the
    program do RESET (name, statement, whether the drive keeps its files)
    then and ends the board with SIGTERM once the client has its answer."""
    if reset is not None:
        how, then, kept = reset
        end, status = signal.SIGTERM, 128 + signal.SIGTERM
    else:
        how, then, kept = end if isinstance(end, str) else end.name, runs_on, True
        if runs_on is not RUNS_ON:
            how += ", a close in the clean-up never returning"
    case = "%s into %s, %s" % (how, folder, client)
    with tempfile.TemporaryDirectory(prefix="upload-end-") as tmp:
        made_drive, made_card = made
        card = os.path.join(tmp, "card.img")
        shutil.copyfile(made_card, card)
        files = {"/code.py": (PROGRAM % {"folder": folder, "then": then}).encode()}
        board_args = ["--sd-card=" + card] + (["-stop_at=%d" % STOP_SECOND] if end == STOP_AT else [])
        board = wb.WebBoard(args.brasswick, args.bk_flash, files, args=board_args, made=made_drive)
        closes = end == "a closed console"
        if closes:
            board.close_after = b"taken"
        with board:
            board.wait_console(b"mounted")
            board.wait_listening()
            upload = uv.SlowUpload(board.port, folder + "/old.py", BODY, rate)
            upload.data = BODY[:sent]
            upload.start()
            queued = None
            if closes:
                code = board.end_status()
            else:
                board.wait_console(b"taken")
                if reset is not None:
                    replies = [upload.answer()]
                else:
                    # Another upload, sent while the first holds the
                    # service: its connection waits unserved for the end.
                    queued = uv.SlowUpload(board.port, folder + "/queued.py", BODY, rate)
                    queued.data = BODY[:PART]
                    queued.start()
                    time.sleep(0.5)
                if end != STOP_AT:
                    board.proc.send_signal(end)
                code = board.end_status()
            if reset is None:
                replies = [upload.answer()] + ([queued.answer()] if queued is not None else [])
            for reply in replies:
                wb.check(reply.startswith(b"HTTP/1.1 503 Service Unavailable\r\n") and
                         reply.endswith(b"\r\n\r\nThe volume was unmounted."),
                         "%s: an upload was answered %r" % (case, reply[:300]))
            wb.check(code == status, "%s: the board ended with %r: %r" % (case, code, board.transcript()[-1000:]))
            wb.check(b"taken" in board.transcript(), "%s: the board ended before the upload" % case)
            for image in (board.image, card):
                fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
                wb.check(fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat -n %s:\n%s" % (
                    case, os.path.basename(image), fsck.stdout))
                left = uv.aside_names(image) + uv.aside_names(image, "::/lib")
                wb.check(not left, "%s: %s keeps %s" % (case, os.path.basename(image), left))
            if queued is not None:
                wb.check(old_file(args.bk_flash, board.image, card, folder, "queued.py") is None,
                         "%s: the upload never served left its file" % case)
            got = old_file(args.bk_flash, board.image, card, folder)
            wanted = OLD if kept or folder != "/lib" else None
            wb.check(got == wanted, "%s: the old file holds %r" % (case, None if got is None else got[:100]))
        print("%s: undone" % case)


def main():
    args = wb.bh.script_args()
    cases = []
    for folder in ("/lib", "/sd/lib"):
        for client in CLIENTS:
            for end, status in ENDS:
                cases.append(((folder, *client), dict(end=end, status=status)))
            cases.append(((folder, *client), dict(end=signal.SIGTERM, status=128 + signal.SIGTERM,
                                                  runs_on=CLOSE_NEVER_RETURNS)))
            for reset in RESETS:
                cases.append(((folder, *client), dict(reset=reset)))
    with tempfile.TemporaryDirectory(prefix="upload-end-made-") as tmp:
        made = made_images(args, tmp)
        for case, how in wb.bh.rows(args, cases):
            run_case(args, made, *case, **how)
    return 0


if __name__ == "__main__":
    sys.exit(main())
