#!/usr/bin/env python3
"""Ctrl-C while the program holds the SPI bus in a long transfer and the
sound output reads its file from the card on the same bus: the output's
read that waits for the bus ends, and the interrupt reaches the program
once, inside the transfer, so the handler around the transfer catches it
(not a handler around the code after it).  The output's read gives up on
the bus after a while and may report that ("Background work stopped"),
depending on when the key arrives: only the program's lines are checked.

Usage: ctrl_c_while_the_card_plays_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import audiocore, board, sdcardio, storage, struct
from microcontroller import pin
spi = board.SPI()
storage.mount(storage.VfsFat(sdcardio.SDCard(spi, pin.P_10)), "/sd")
data = bytes(8000)
with open("/sd/t.wav", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" + struct.pack("<I", len(data)))
    f.write(data)
i2s = board.I2SOUT()
out = bytearray(300000)
into = bytearray(300000)
for name, transfer in (("write_readinto", lambda: spi.write_readinto(out, into)),
                       ("write", lambda: spi.write(out))):
    i2s.play(audiocore.WaveFile(open("/sd/t.wav", "rb")), loop=True)
    try:
        while not spi.try_lock():
            pass
        spi.configure(baudrate=10000)
        try:
            print("GO", name)
            transfer()
            print(name, "transfer ended")
        except BaseException as e:
            print(name, "caught", type(e).__name__)
        spi.unlock()
    except BaseException as e:
        print(name, "caught late", type(e).__name__)
    i2s.stop()
with open("/sd/log.txt", "w") as f:
    f.write("card works")
print(open("/sd/log.txt").read(), "bus free:", spi.try_lock())
"""

EXPECTED = [
    "GO write_readinto",
    "write_readinto caught KeyboardInterrupt",
    "GO write",
    "write caught KeyboardInterrupt",
    "card works bus free: True",
]


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "flash.bin")
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        run = bh.run_board(args.brasswick, image, ["--sd-card=" + card],
                           sends=[(b"GO write_readinto\r\n", b"\x03"), (b"GO write\r\n", b"\x03")], cwd=tmp)
        console = run.transcript().decode(errors="replace")
        body = console[console.find("code.py output:"):].splitlines()[1:]
        lines = [line for line in body if line and not line.startswith("Background work stopped: ")
                 and line != "Code done running."]
        fsck = subprocess.run(["fsck.fat", "-n", card], capture_output=True, text=True)
    failures = []
    if lines != EXPECTED:
        failures.append("program lines %r, expected %r" % (lines, EXPECTED))
    if fsck.returncode != 0:
        failures.append("fsck.fat -n: %s" % fsck.stdout[-300:])
    if failures:
        print("FAIL:\n" + "\n".join(failures) + "\nconsole:\n" + console)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
