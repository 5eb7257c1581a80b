#!/usr/bin/env python3
"""The board's end while a sound plays from a file on the SD card and the
program reads the same card: the clean-up meets the output's card transfers
on the shared SPI bus and the board ends cleanly (status 143) whatever the
moment of the signal, its card whole for fsck.fat -n.

Usage: end_while_card_plays_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import audiocore, board, sdcardio, storage, struct
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
data = bytes(96000)
fmt = struct.pack("<HHIIHH", 1, 2, 48000, 192000, 4, 16)
with open("/sd/s.wav", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data"
            + struct.pack("<I", len(data)) + data)
i2s = board.I2SOUT()
i2s.play(audiocore.WaveFile(open("/sd/s.wav", "rb")), loop=True)
print("PLAYING")
n = 0
while True:
    n += 1
"""

ENDS = 20


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        card = os.path.join(tmp, "card.img")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        for end in range(ENDS):
            name = "end %d" % end
            # Paced in real time, as the board runs for a user: the output's
            # transfers are in flight for most of the run.
            proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout",
                                     "--display_headless", "--sd-card=" + card], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp, env=bh.ENV)
            try:
                bh.read_console_until(proc, b"PLAYING\r\n", name)
                # Ends at different points of the output's and the program's transfers.
                time.sleep(0.02 * end)
                proc.send_signal(15)
                bh.end_status(proc, name)
                if proc.returncode != 143:
                    failures.append("%s: status %d: %s" % (name, proc.returncode, proc.stderr.read()[-1500:].decode(errors="replace")))
            finally:
                bh.kill_board(proc)
            fsck = subprocess.run(["fsck.fat", "-n", card], capture_output=True, text=True)
            if fsck.returncode != 0:
                failures.append("%s: fsck.fat -n on the card:\n%s" % (name, fsck.stdout))
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
