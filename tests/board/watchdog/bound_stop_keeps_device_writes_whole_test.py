#!/usr/bin/env python3
"""A reset handed to the program's thread (a watchdog in RESET mode that
expires, or read code that asks for microcontroller.reset() on the sound
output's thread) meets a program that catches every stop and writes
2,000-byte chunks to a file without end, so that its ten-second bound
passes while a write is on its way to the device: an SD card, a FAT volume
over a Python block device on the drive, or one over a Python block device
whose image is a file on the card.  The board restarts, and the file holds
only whole chunks: a write the program made is whole or absent, never cut
at a block.  fsck.fat -n accepts the volume.

Usage: bound_stop_keeps_device_writes_whole_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
CHUNK = 2000

PROGRAM = """\
import microcontroller, os, storage, struct, time
from file_block_device import FileBlockDevice

VOLUME, ASKER = %r, %r
if microcontroller.cpu.reset_reason in (microcontroller.ResetReason.WATCHDOG, microcontroller.ResetReason.SOFTWARE):
    print("AGAIN")
    raise SystemExit
if VOLUME != "device":
    import board, sdcardio
    from microcontroller import pin
    storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
if VOLUME == "card":
    path = "/sd/data.bin"
else:
    os.mkdir("/img")
    image = "/img.bin" if VOLUME == "device" else "/sd/inner.img"
    storage.mount(storage.VfsFat(FileBlockDevice(open(image, "r+b"), 128)), "/img")
    path = "/img/data.bin"


class AskingDevice(FileBlockDevice):
    ask = False

    def readblocks(self, block, buf):
        if self.ask:
            self.ask = False
            microcontroller.reset()
        super().readblocks(block, buf)


if ASKER == "watchdog":
    from watchdog import WatchDogMode

    wd = microcontroller.watchdog
    wd.timeout = 0.1
    wd.mode = WatchDogMode.RESET
else:
    import audiocore, board

    os.mkdir("/snd")
    sound_device = AskingDevice(open("/snd.bin", "r+b"), 128)
    storage.mount(storage.VfsFat(sound_device), "/snd")
    data = bytes(32000)
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    with open("/snd/s.wav", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
                + b"data" + struct.pack("<I", len(data)) + data)
    i2s = board.I2SOUT()
    i2s.play(audiocore.WaveFile(open("/snd/s.wav", "rb")), loop=True)
    sound_device.ask = True
print("WRITING")
f = open(path, "wb")
written = 0
while True:
    try:
        if written == 12:
            f.close()
            f = open(path, "wb")
            written = 0
        f.write(bytes([97 + written]) * %d)
        written += 1
    except BaseException:
        pass
"""

VOLUMES = ("card", "device", "device on the card")
ASKERS = ("watchdog", "read code")
CASES = [(volume, asker) for volume in VOLUMES for asker in ASKERS]


def whole_chunks(data):
    """Whether `data` is the program's chunks, each whole, in order."""
    if len(data) % CHUNK != 0:
        return False
    return all(data[i * CHUNK:(i + 1) * CHUNK] == bytes([97 + i]) * CHUNK for i in range(len(data) // CHUNK))


def run_case(args, tmp, case):
    volume, asker = case
    inner, device_module = bh.inner_volume_files(tmp)
    # The sound's own volume: its WAV file is written there by the program.
    sound = os.path.join(tmp, "sound.img")
    card = os.path.join(tmp, "card.img")
    for path in (sound, card):
        if os.path.exists(path):
            os.remove(path)
    subprocess.run(["mkfs.fat", "-C", sound, "64"], check=True, capture_output=True)
    subprocess.run(["mkfs.fat", "-C", card, "8192"], check=True, capture_output=True)
    with open(sound, "rb") as f:
        sound_image = f.read()
    subprocess.run(["mcopy", "-i", card, os.path.join(tmp, "inner.img"), "::inner.img"], check=True, env=MTOOLS)
    image = os.path.join(tmp, "flash.bin")
    code = (PROGRAM % (volume, asker, CHUNK)).encode()
    bh.make_image(args.bk_flash, image, {"/code.py": code, "/img.bin": inner, "/snd.bin": sound_image,
                                         "/lib/file_block_device.py": device_module})
    # The bound is ten seconds of simulated time from the hand-over; the
    # stop time leaves room for both starts besides.
    run = bh.run_board(args.brasswick, image, ["--sd-card=" + card, "-stop_at=40"], cwd=tmp)
    text = bytes(run.console) + run.stderr.encode()
    try:
        if b"WRITING" not in run.console or b"AGAIN" not in run.console:
            raise AssertionError("no restart:\n%s" % text[-1500:].decode(errors="replace"))
        if volume == "card":
            fat = card
        else:
            fat = os.path.join(tmp, "inner-read.img")
            if volume == "device":
                held = bh.drive_get(args.bk_flash, image, "/img.bin")
            else:
                held = subprocess.run(["mtype", "-i", card, "::inner.img"], capture_output=True,
                                      env=MTOOLS).stdout
            with open(fat, "wb") as f:
                f.write(held or b"")
        got = bh.sound_fat_file(fat, "data.bin") or b""
        if not whole_chunks(got):
            raise AssertionError("the file holds %d bytes, not whole chunks of %d" % (len(got), CHUNK))
    except AssertionError as e:
        return "%s, %s: %s" % (volume, asker, e)
    return None


def main():
    args = bh.script_args()
    return bh.run_table(args, CASES, lambda tmp, number, case: run_case(args, tmp, case),
                        lambda case: "%s, %s:" % case)


if __name__ == "__main__":
    sys.exit(main())
