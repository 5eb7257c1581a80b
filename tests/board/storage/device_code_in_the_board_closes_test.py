#!/usr/bin/env python3
"""A program holds a file open for writing on a volume over a Python block
device whose image is a file on the drive (/img.bin), 3000 bytes written;
the board then closes the file for it: at the program's end (clean or by an
error), at microcontroller.reset(), at SIGTERM and at the -stop_at time
limit.  In that close the device's writeblocks, once:

- raises OSError: the close fails, and the clean-up writes the file again
  through the device before it closes the device's image file;
- calls microcontroller.reset(), supervisor.reload(), or
  supervisor.set_next_code_file() and supervisor.reload(): the call returns,
  the closes go on to their end, and the reset or reload follows them
  (unless the board's end, asked for already, comes first).

After each: the expected status, fsck.fat accepts the drive and the nested
volume, the file on the nested volume holds its 3000 bytes and the file on
the drive its own 3000, and the next run is the one asked for.

Usage: device_code_in_the_board_closes_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402
import made_once  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")

PROGRAM = """\
import microcontroller, os, storage, supervisor, time
from file_block_device import FileBlockDevice
END = %r
if "ran" in os.listdir("/"):
    print("SECOND RUN", microcontroller.cpu.reset_reason == microcontroller.ResetReason.SOFTWARE)
    raise SystemExit
open("/ran", "w").close()


class Device(FileBlockDevice):
    acts = False

    def writeblocks(self, block, buf):
        if self.acts:
            self.acts = False
            %s
            print("RETURNED")
        super().writeblocks(block, buf)


try:
    os.mkdir("/img")
except OSError:
    pass
device = Device(open("/img.bin", "r+b"), 128)
storage.mount(storage.VfsFat(device), "/img")
f = open("/img/data.txt", "w")
f.write("x" * 3000)
g = open("/other.txt", "w")
g.write("y" * 3000)
print("READY")
device.acts = True
if END == "error":
    raise ValueError("the program dies")
if END == "reset":
    microcontroller.reset()
if END in ("SIGTERM", "time limit"):
    while True:
        time.sleep(0.01)
"""

NEXT = b'print("NEXT FILE")\n'

# (name, what the device's code does, the next run's line after a clean end)
ACTIONS = (
    ("raises once", 'raise OSError(5, "once")', None),
    ("reset", "microcontroller.reset()", b"SECOND RUN True"),
    ("reload", "supervisor.reload()", b"SECOND RUN False"),
    ("next file", 'supervisor.set_next_code_file("next.py"); supervisor.reload()', b"NEXT FILE"),
)
# (end, extra arguments, status)
ENDS = (
    ("end", ["--port-resets=2"], 0),
    ("error", ["--port-resets=2"], 0),
    ("reset", ["--port-resets=4"], 0),
    ("SIGTERM", [], 128 + signal.SIGTERM),
    ("time limit", ["-stop_at=60"], 0),
)


def fat_file(image, path, name):
    """The file's bytes, fsck.fat having accepted the volume."""
    r = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert r.returncode == 0 and "Reclaimed" not in r.stdout, "%s: fsck.fat of %s:\n%s" % (name, image, r.stdout)
    got = subprocess.run(["mtype", "-i", image, "::" + path], capture_output=True, env=MTOOLS)
    return got.stdout if got.returncode == 0 else b""


# Shared with the tests beside this one that import it from here.
inner_volume_files = bh.inner_volume_files


def run_case(args, tmp, end, extra, status, action, code, next_line):
    name = "%s in the closes, %s" % (action, end)
    # The drive but for its program is made once; each case's is a copy.
    made = os.path.join(tmp, "made.bin")
    if not os.path.exists(made):
        inner_image, device = inner_volume_files(tmp)
        bh.make_image(args.bk_flash, made, {"/img.bin": inner_image, "/next.py": NEXT,
                                            "/lib/file_block_device.py": device})
    image = made_once.copy_with_code(args.bk_flash, made, os.path.join(tmp, "flash.bin"),
                                     (PROGRAM % (end, code)).encode())
    if next_line is not None and end in ("end", "error"):
        # The run after the reset or reload waits at the prompt until the
        # time limit (a port-resets limit would end the process before).
        extra = ["-stop_at=60"]
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--display_headless", *extra])
    try:
        console = bh.read_console_until(proc, (b"READY\r\n", b"Press any key"), name)
        assert b"READY\r\n" in console, "%s: the program did not start:\n%r" % (name, console[-500:])
        out, err = bh.ends_with(proc, name, status, signal.SIGTERM if end == "SIGTERM" else None)
    finally:
        bh.kill_board(proc)
    console += out
    shown = (console + err)[-1500:].decode(errors="replace")
    if next_line is not None:
        assert b"RETURNED" in console, "%s: the call did not return:\n%s" % (name, shown)
        if end in ("end", "error"):
            assert next_line in console, "%s: no %r after the closes:\n%s" % (name, next_line, shown)
        if end == "reset":
            assert b"SECOND RUN True" in console, "%s: no run after the reset:\n%s" % (name, shown)
    got = fat_file(image, "other.txt", name)
    assert got == b"y" * 3000, "%s: the drive's file holds %d of 3000 bytes" % (name, len(got))
    inner = os.path.join(tmp, "inner.img")
    with open(inner, "wb") as f:
        f.write(bh.drive_get(args.bk_flash, image, "/img.bin") or b"")
    got = fat_file(inner, "data.txt", name)
    assert got == b"x" * 3000, "%s: the nested volume's file holds %d of 3000 bytes\n%s" % (name, len(got), shown)


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="device-closes-") as tmp:
        for action, code, next_line in ACTIONS:
            for end, extra, status in ENDS:
                try:
                    run_case(args, tmp, end, extra, status, action, code, next_line)
                except AssertionError as e:
                    failures.append(str(e))
            print("%s: done" % action)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
