#!/usr/bin/env python3
"""A sound plays from a file while the program works on the same volume:
the program's calls and the output's reads wait their turn, so the sound
plays whole (the capture of an earless board holds every sample of the
file in order, with silence only where the output's queue ran dry while
the read waited for the program's turn) while the program appends a log of many lines, reads each part back
and lists the folder, with no error; the log is whole and fsck.fat -n
accepts the volume.  On the SD card (its transfers let the output's reads
in while the program's call is inside) and on the drive.  The board's end
(SIGTERM) ends a wait for a volume whose device's read code sleeps for
ever: status 143, the file the program holds open on the drive whole.

Usage: busy_volume_waits_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "audiobusio"))
from capture import bh, check, np, played_around_dry_spells, ramp, wav_bytes  # noqa: E402

FRAMES = 48000

LOGGING = """\
import displayio
displayio.release_displays()
import audiocore, board, os

FOLDER = %r


def line(i):
    return "line %%d of the log\\n" %% i


if FOLDER == "/sd":
    import sdcardio, storage
    from microcontroller import pin

    storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
    with open("/ramp.wav", "rb") as src, open("/sd/ramp.wav", "wb") as dst:
        while dst.write(src.read(4096)):
            pass
i2s = board.I2SOUT()
i2s.play(audiocore.WaveFile(open(FOLDER + "/ramp.wav", "rb")))
lines = 0
rounds = 0
bad = 0
while i2s.playing:
    with open(FOLDER + "/log.txt", "a") as f:
        start = f.tell()
        part = "".join(line(lines + i) for i in range(20))
        f.write(part)
        lines += 20
    with open(FOLDER + "/log.txt") as f:
        f.seek(start)
        bad += f.read() != part
    bad += "log.txt" not in os.listdir(FOLDER)
    rounds += 1
with open(FOLDER + "/log.txt") as f:
    for i in range(lines):
        bad += f.readline() != line(i)
    bad += len(f.read())
print("rounds:", rounds > 10, "bad:", bad)
"""

SLEEPING_DEVICE = """\
import os, time
import board
from audio_read_hook import mount_sound, sleep_inside

device, sound = mount_sound()
drive = open("/log.txt", "w")
drive.write("d" * 2000)
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
time.sleep(0.05)
sleep_inside(device)
print("READY")
os.listdir("/ram")
print("the wait ended")
"""


def sound_plays_whole_while_the_program_logs(args, folder):
    name = "logging on %s" % (folder or "the drive")
    source = np.stack([ramp(FRAMES), ramp(FRAMES)[::-1]], axis=1).reshape(-1)
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        card = os.path.join(tmp, "card.img")
        capture = os.path.join(tmp, "capture.wav")
        bh.make_image(args.bk_flash, image, {"/code.py": (LOGGING % folder).encode(),
                                             "/ramp.wav": wav_bytes(source, 16000, 2)})
        subprocess.run(["mkfs.fat", "-C", card, "4096"], check=True, capture_output=True)
        result = bh.run_board(args.brasswick, image,
                              ["--i2s_earless", "--i2s_capture=" + capture, "--sd-card=" + card], cwd=tmp)
        check(result.exit_code == 0, "%s: the board failed: %s" % (name, result.stderr))
        output = bh.TITLE.sub(b"", result.console).decode(errors="replace")
        output = output.split("code.py output:\r\n", 1)[-1].split("\r\nCode done running.", 1)[0].strip()
        check(output == "rounds: True bad: 0", "%s: the program printed:\n%s" % (name, output))
        with wave.open(capture, "rb") as w:
            frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
        got = played_around_dry_spells(frames)
        check(np.array_equal(got.reshape(-1), source),
              "%s: %d of %d frames played as the file holds them" % (name, len(got), FRAMES))
        for what, path in (("card", card), ("drive", image)):
            proc = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
            check(proc.returncode == 0, "%s: fsck.fat -n on the %s:\n%s" % (name, what, proc.stdout))


def the_end_ends_a_wait(args):
    lib = os.path.join(os.path.dirname(HERE), "lib")
    files = {"/code.py": SLEEPING_DEVICE.encode()}
    for module in ("audio_read_hook", "ram_block_device"):
        with open(os.path.join(lib, module + ".py"), "rb") as f:
            files["/lib/%s.py" % module] = f.read()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, files)
        proc = bh.start_console_board(args.brasswick, image, tmp, ["--display_headless"])
        try:
            bh.read_console_until(proc, b"READY\r\n", "the end in a wait")
            out = bh.sigterm_ends_cleanly(proc, "the end in a wait")
        finally:
            bh.kill_board(proc)
        check(b"the wait ended" not in out, "the wait ended before the end: %r" % out)
        check(bh.drive_get(args.bk_flash, image, "/log.txt") == b"d" * 2000, "the open file is not whole")
        proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
        check(proc.returncode == 0, "fsck.fat -n on the drive:\n" + proc.stdout)


def main():
    args = bh.script_args()
    sound_plays_whole_while_the_program_logs(args, "/sd")
    sound_plays_whole_while_the_program_logs(args, "")
    the_end_ends_a_wait(args)
    print("ok")


if __name__ == "__main__":
    main()
