#!/usr/bin/env python3
"""A compile stops for Ctrl-C on the console and for SIGTERM.

The program imports a module of one 3,000-line function again and again,
taking it out of sys.modules after each import, so that whenever Ctrl-C
comes (it is sent once the console shows "go") an import's lexer, parser or
compiler is at work: KeyboardInterrupt reaches the import, the module is not
registered, and the compiler works again right after.  SIGTERM ends the
board cleanly (status 143) with the file the program wrote before whole.

Usage: long_compile_stops_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

MODULE = "def f(x):\n" + ("    if x: y = x" + " + 1234567" * 10 + "\n") * 3000

PROGRAM = b"""\
import sys
with open("/before.txt", "w") as f:
    f.write("written before\\n")
print("go")
try:
    while True:
        import longmod
        del sys.modules["longmod"]
except KeyboardInterrupt:
    print("interrupted")
print("registered:", "longmod" in sys.modules)
exec("print('compiles after:', sum(range(10)))")
"""


def start(args, tmp, name):
    image = os.path.join(tmp, name + ".bin")
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM, "/longmod.py": MODULE.encode()})
    proc = bh.start_console_board(args.brasswick, image, tmp)
    try:
        bh.read_console_until(proc, b"go\r\n", name)
    except BaseException:
        bh.kill_board(proc)
        raise
    return image, proc


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="long-compile-") as tmp:
        _, proc = start(args, tmp, "ctrl_c")
        try:
            proc.stdin.write(b"\x03")
            proc.stdin.flush()
            console = bh.read_console_until(proc, b"Code done running.", "ctrl_c")
        finally:
            bh.kill_board(proc)
        expected = b"interrupted\r\nregistered: False\r\ncompiles after: 45\r\n"
        assert expected in console, "Ctrl-C during the import's compile:\n%r" % console[-500:]

        image, proc = start(args, tmp, "sigterm")
        bh.sigterm_ends_cleanly(proc, "sigterm")
        assert bh.drive_get(args.bk_flash, image, "/before.txt") == b"written before\n"
    print("a compile stops for Ctrl-C and for SIGTERM")
    return 0


if __name__ == "__main__":
    sys.exit(main())
