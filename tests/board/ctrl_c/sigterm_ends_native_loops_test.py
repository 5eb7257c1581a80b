#!/usr/bin/env python3
"""SIGTERM reaches native work that runs for ever (a matcher's
backtracking, a long-integer power, a UART read without time-out, native
code draining an iterator, the clean-up's wait for an e-paper busy pin, a
sound source's read that spins, sleeps or prints long lines without end on
the output's own thread, a block device's call of the program's that prints
so, this test reading all they print):
the board ends with its clean-up, status 143, and what the program wrote
before is on the drive.

Usage: sigterm_ends_native_loops_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROLOGUE = """\
with open("/before.txt", "w") as f:
    f.write("written before\\n")
print("go")
"""

EPAPER = """\
import board, displayio, epaperdisplay, fourwire
from microcontroller import pin
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)
d = epaperdisplay.EPaperDisplay(bus, b"", b"\\x10\\x01\\x01", width=64, height=32, ram_width=64, ram_height=32,
                                write_black_ram_command=0x24, refresh_display_command=0x20, busy_pin=pin.P_07,
                                busy_state=False)
d.refresh()
"""

# A sound source's read that runs `hook` on the output's thread, after the
# program has started the sound (or inside its play()).
SOURCE_READ = """\
import board, time
from audio_read_hook import mount_sound, sleep, spin
def prints():
    while True:
        print("read" + "." * 30000)
device, sound = mount_sound()
i2s = board.I2SOUT()
if IN_PLAY:
    device.hook = HOOK
i2s.play(sound(), loop=True)
time.sleep(0.1)
device.hook = HOOK
while True:
    time.sleep(0.01)
"""

# A block device's call made by the program's own file read, which the end
# lets finish within a grace of simulated time that printing hardly moves.
DEVICE_CALL = """\
from audio_read_hook import mount_sound
device, sound = mount_sound()
def prints():
    while True:
        print("device" + "." * 30000)
device.hook = prints
open("/ram/s.wav", "rb").read()
"""

# (name, the program's never-ending part, console text after which SIGTERM goes)
CASES = (
    ("backtracking", "import re\nre.compile('(a|aa)+$').match('a' * 200 + 'b')\n", b"go\r\n"),
    ("power", "7 ** (2 ** 23)\n", b"go\r\n"),
    ("uart read", "import board\nboard.UART().read(1)\n", b"go\r\n"),
    ("draining an iterator", "max(range(-(2**31), 2**31 - 1))\n", b"go\r\n"),
    ("clean-up wait", EPAPER, b"Code done running."),
    ("source read that spins", SOURCE_READ.replace("HOOK", "spin").replace("IN_PLAY", "False"), b"in read\r\n"),
    ("source read that sleeps", SOURCE_READ.replace("HOOK", "sleep").replace("IN_PLAY", "False"), b"in read\r\n"),
    ("source read that prints", SOURCE_READ.replace("HOOK", "prints").replace("IN_PLAY", "False"), b"in read\r\n"),
    ("device call that prints", DEVICE_CALL, b"in read\r\n"),
    ("source read in play() that sleeps", SOURCE_READ.replace("HOOK", "sleep").replace("IN_PLAY", "True"),
     b"in read\r\n"),
)
LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")


def run_case(args, tmp, name, program, marker):
    image = os.path.join(tmp, name.replace(" ", "_") + ".bin")
    files = {"/code.py": (PROLOGUE + program).encode()}
    for lib in ("ram_block_device.py", "audio_read_hook.py"):
        with open(os.path.join(LIB, lib), "rb") as f:
            files["/lib/" + lib] = f.read()
    bh.make_image(args.bk_flash, image, files)
    proc = bh.start_console_board(args.brasswick, image, tmp)
    try:
        bh.read_console_until(proc, marker, name)
    except BaseException:
        bh.kill_board(proc)
        raise
    bh.sigterm_ends_cleanly(proc, name)
    assert bh.drive_get(args.bk_flash, image, "/before.txt") == b"written before\n", name


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="sigterm-native-") as tmp:
        for name, program, marker in CASES:
            run_case(args, tmp, name, program, marker)
            print("%s: the board ended with its clean-up" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
