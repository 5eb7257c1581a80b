#!/usr/bin/env python3
"""Another program changes the running board's flash image while the board
writes it, or while the board restarts: the board ends with status 1 and
one line naming the file, and writes nothing over what the other program
put there.

- written in place while the program writes files in a loop: the other
  program's open waits until the board checks each change; once its write
  has returned no change of the board's begins, so the image stays what it
  wrote but for the one change under way as it returned (one flash page);
- written in place at several moments after microcontroller.reset(): the
  restarted board never runs the other image as its own, and ends as
  above; written through a mapping before the reset: the board ends as it
  closes for the reset;
- removed (`rm`) or replaced (`mv`) while a second hard link keeps the
  file: no open, but the watch sees the name go;
- written through another program's memory mapping (which the watch
  never reports): the board's next change finds the bytes are not its own,
  and nothing is written.

Usage: image_changed_beside_the_board_test.py --brasswick EXE --bk-flash EXE
"""
import hashlib
import mmap
import os
import random
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

FLASH_SIZE = 2 << 20
PAGE = 4096
CHANGED = "brasswick: the flash image %s was changed by another program; ending the board, nothing more is written to it"
REPLACED = ("brasswick: the flash image %s was removed or replaced by another program; ending the board, "
            "nothing more is written to it")

# Writes files for ever, a change of the drive after another.
LOOP = """\
i = 0
while True:
    with open("/log%d.txt" % (i % 4), "w") as f:
        f.write("line %d\\n" % i * 40)
    i += 1
"""
WRITER = 'print("writing")\n' + LOOP
RESETTER = """\
import microcontroller, os
try:
    os.stat("/flag")
except OSError:
    with open("/flag", "w") as f:
        f.write("x")
    print("resetting")
    microcontroller.reset()
print("restarted on its own drive")
""" + LOOP
OTHER = b'print("the other image\'s code")\n'


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_in_place(path, data):
    fd = os.open(path, os.O_WRONLY)
    try:
        os.pwrite(fd, data, 0)
    finally:
        os.close(fd)


def map_in_place(path, data):
    with open(path, "r+b") as f:
        mapped = mmap.mmap(f.fileno(), 0)
        mapped[:len(data)] = data
        mapped.close()


def other_image(args, tmp):
    path = os.path.join(tmp, "other.bin")
    bh.make_image(args.bk_flash, path, {"/code.py": OTHER})
    with open(path, "rb") as f:
        return f.read()


def pages_written_after(after, image):
    """The image's pages that differ from `after`, what it held once the
    other program's write returned."""
    with open(image, "rb") as f:
        final = f.read()
    return sorted({at // PAGE for at in range(0, FLASH_SIZE, 512) if after[at:at + 512] != final[at:at + 512]})


def written_while_writing(args, tmp, other, tries):
    image = os.path.join(tmp, "writing.bin")
    for n in range(tries):
        bh.make_image(args.bk_flash, image, {"/code.py": WRITER.encode()})
        proc = bh.start_console_board(args.brasswick, image, tmp)
        try:
            bh.read_console_until(proc, b"writing", "writing %d" % n)
            time.sleep(0.05 * (n % 3))
            write_in_place(image, other)
            with open(image, "rb") as f:
                after = f.read()
            out, err = bh.ends_with(proc, "writing %d" % n, 1)
        finally:
            bh.kill_board(proc)
        assert (CHANGED % image) in err.decode().splitlines(), "writing %d: %s" % (n, err.decode())
        pages = pages_written_after(after, image)
        assert len(pages) <= 1, "try %d: the board wrote on over the other program's bytes, pages %s" % (n, pages)
    print("written in place while the board writes: ended, no change begun after (%d tries)" % tries)


def written_at_a_reset(args, tmp, other, delay):
    image = os.path.join(tmp, "reset.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": RESETTER.encode()})
    proc = bh.start_console_board(args.brasswick, image, tmp)
    name = "written %.0f ms after the reset" % (delay * 1000)
    try:
        console = bh.read_console_until(proc, b"resetting", name)
        time.sleep(delay)
        write_in_place(image, other)
        with open(image, "rb") as f:
            after = f.read()
        out, err = bh.ends_with(proc, name, 1)
    finally:
        bh.kill_board(proc)
    console += out
    assert (CHANGED % image) in err.decode().splitlines(), "%s: %s" % (name, err.decode())
    assert b"other image" not in console, "%s: the board ran the other image as its own: %r" % (name, console)
    pages = pages_written_after(after, image)
    assert len(pages) <= 1, "%s: the board wrote on over the other program's bytes, pages %s" % (name, pages)
    print("%s: ended, the other bytes kept" % name)


def mapped_before_a_reset(args, tmp, other):
    image = os.path.join(tmp, "mapped-reset.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": b'import microcontroller\nprint("ready")\ninput()\n'
                                                     b'microcontroller.reset()\n'})
    proc = bh.start_console_board(args.brasswick, image, tmp)
    try:
        console = bh.read_console_until(proc, b"ready", "mapped before a reset")
        map_in_place(image, other)
        proc.stdin.write(b"\r")
        proc.stdin.flush()
        out, err = bh.ends_with(proc, "mapped before a reset", 1)
    finally:
        bh.kill_board(proc)
    assert (CHANGED % image) in err.decode().splitlines(), "mapped before a reset: %s" % err.decode()
    assert (console + out).count(b"ready") == 1, "mapped before a reset: the board restarted: %r" % (console + out)
    with open(image, "rb") as f:
        assert f.read(len(other)) == other, "mapped before a reset: the board wrote over the other bytes"
    print("written through a mapping before a reset: ended as it closed, the other bytes kept")


def replace_by_rm(image, tmp):
    os.remove(image)


def replace_by_mv(image, tmp):
    note = os.path.join(tmp, "note.txt")
    with open(note, "w") as f:
        f.write("someone's note\n")
    os.rename(note, image)


def renamed_with_a_second_link(args, tmp, how):
    image = os.path.join(tmp, "linked.bin")
    link = os.path.join(tmp, "linked-too.bin")
    for path in (image, link):
        if os.path.exists(path):
            os.remove(path)
    bh.make_image(args.bk_flash, image, {"/code.py": b'print("ready")\ninput()\n' + WRITER.encode()})
    os.link(image, link)
    proc = bh.start_console_board(args.brasswick, image, tmp)
    try:
        bh.read_console_until(proc, b"ready", how.__name__)
        how(image, tmp)
        before = digest(link)
        proc.stdin.write(b"\r")
        proc.stdin.flush()
        out, err = bh.ends_with(proc, how.__name__, 1)
    finally:
        bh.kill_board(proc)
    assert (REPLACED % image) in err.decode().splitlines(), "%s: %s" % (how.__name__, err.decode())
    assert digest(link) == before, "%s: the board wrote on through the other name" % how.__name__
    print("%s with a second link: ended" % how.__name__)


def written_through_a_mapping(args, tmp):
    image = os.path.join(tmp, "mapped.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": b'print("ready")\ninput()\n' + WRITER.encode()})
    proc = bh.start_console_board(args.brasswick, image, tmp)
    noise = random.Random(7).randbytes(FLASH_SIZE)
    try:
        bh.read_console_until(proc, b"ready", "mapping")
        with open(image, "r+b") as f:
            mapped = mmap.mmap(f.fileno(), 0)
            mapped[:] = noise
            mapped.close()
        proc.stdin.write(b"\r")
        proc.stdin.flush()
        out, err = bh.ends_with(proc, "mapping", 1)
    finally:
        bh.kill_board(proc)
    assert (CHANGED % image) in err.decode().splitlines(), "mapping: %s" % err.decode()
    with open(image, "rb") as f:
        assert f.read() == noise, "mapping: the board wrote over the bytes written through the mapping"
    print("written through a mapping where the board writes: ended, nothing written")


def main():
    args = bh.script_args()
    failed = []
    with tempfile.TemporaryDirectory(prefix="image-changed-beside-") as tmp:
        other = other_image(args, tmp)
        cases = [(written_while_writing, (other, 20))]
        cases += [(written_at_a_reset, (other, delay)) for delay in (0, 0.002, 0.005, 0.01, 0.02, 0.05)]
        cases += [(mapped_before_a_reset, (other,))]
        cases += [(renamed_with_a_second_link, (how,)) for how in (replace_by_rm, replace_by_mv)]
        cases += [(written_through_a_mapping, ())]
        for case, extra in cases:
            try:
                case(args, tmp, *extra)
            except AssertionError as e:
                failed.append(str(e))
                print("FAIL %s: %s" % (case.__name__, e))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
