#!/usr/bin/env python3
"""The web service answers while code a sound source's read runs on the
audio output's thread sleeps or spins for ever inside a FAT call on its own
volume: curl lists the drive, uploads a file and reads it back, and Ctrl-C
typed on the websocket console reaches the program.

Usage: waiting_source_code_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from websocket_console_test import connect, read_until  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")

CODE = b"""
import board
import supervisor
import time
from audio_read_hook import mount_sound, sleep, spin

supervisor.runtime.autoreload = False
device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = HOOK
time.sleep(0.1)
print("hook running")
while True:
    time.sleep(0.1)
"""


def check_service(args, hook):
    files = {"/code.py": CODE.replace(b"HOOK", hook)}
    for name in ("audio_read_hook.py", "ram_block_device.py"):
        with open(os.path.join(LIB, name), "rb") as f:
            files["/lib/" + name] = f.read()
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
        board.wait_console(b"in read\r\nhook running\r\n")
        board.wait_listening()
        status, _, body, _ = board.curl("/fs/", "-H", "Accept: application/json")
        wb.check(status == 200 and b'"code.py"' in body, "the listing: %d %r" % (status, body[:200]))
        upload = os.path.join(board.tmp.name, "up.txt")
        with open(upload, "wb") as f:
            f.write(b"brass\n" * 1000)
        status = board.curl("/fs/up.txt", "-X", "PUT", data_file=upload)[0]
        wb.check(status == 201, "the upload: %d" % status)
        status, _, body, _ = board.curl("/fs/up.txt")
        wb.check(status == 200 and body == b"brass\n" * 1000, "the upload read back: %d" % status)
        ws = connect(board)
        ws.send("\x03")
        got = read_until(ws, "KeyboardInterrupt")
        wb.check("Traceback" in got, "Ctrl-C's traceback: %r" % got)
        ws.close()


def main():
    args = wb.bh.script_args()
    for hook in (b"sleep", b"spin"):
        check_service(args, hook)
    return 0


if __name__ == "__main__":
    sys.exit(main())
