"""The scripted image file tests' helpers: one program run on the board
giving back what it printed and the drive files it wrote, and the failure
list the tests fill and report at the end.

Used by the scripted tests of tests/board/gifio and tests/board/jpegio."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402


def run(args, program, files=None, outputs=()):
    """(the printed lines, {path: bytes} of the drive files in outputs)."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "flash.bin")
        drive = {"/code.py": program.encode()}
        drive.update(files or {})
        bh.make_image(args.bk_flash, image, drive)
        result = bh.run_board(args.brasswick, image)
        written = {path: bh.drive_get(args.bk_flash, image, path) for path in outputs}
    text = result.transcript().decode(errors="replace")
    text = text.split("code.py output:\r\n", 1)[-1].split("\r\nCode done running.", 1)[0]
    if "Traceback" in text:
        raise SystemExit("the program failed:\n" + text)
    return text.split("\r\n"), written


FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def finish():
    """Prints the failures and exits 1 when there are any."""
    for failure in FAILURES:
        print("FAIL:", failure)
    sys.exit(1 if FAILURES else 0)
