#!/usr/bin/env python3
"""Another program writes into the running board's flash image through a
memory mapping of the file (`mmap`; the file watch reports no such write,
so the board never learns of it), where the board has not read yet: late
in the run, with and without the file watch, and before the board has used
its drive at all (held at its first console output by -wait_uart until a
terminal attaches), also as soon as it leases the image, before its copy
of the image is read: the program still reads its file as the board found
it, never the other program's bytes, and once the other program has closed
the file the board's first change finds it is not as the board left it
(the board holds its whole copy against the file before it holds the file
alone again, or, on another user's file it may not lease, all the same):
the board ends with the changed image's line, the other bytes kept.  The
board's copy of its image is read whole soon after the image's open, on a
thread named "image copy", which the test waits for before it writes but
in the row "before the copy is read".

Usage: image_written_through_a_mapping_test.py --brasswick EXE --bk-flash EXE
"""
import mmap
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

DATA = bytes(range(256)) * 256  # 64 KiB, whole pages of the image of its own
NOBODY = 65534  # a user who owns neither the image nor its folder
PROGRAM = """\
print("ready")
input()
print("same", open("/data.bin", "rb").read() == bytes(range(256)) * 256)
"""


def copy_thread_runs(pid):
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return False
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                if f.read().strip() == "image copy":
                    return True
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended since the listing
    return False


def write_through_a_mapping(image, pieces):
    with open(image, "r+b") as f:
        mapped = mmap.mmap(f.fileno(), 0)
        for at in pieces:
            mapped[at:at + 256] = b"T" * 256
        mapped.close()


def wait_for_the_copy(proc, row):
    bh.wait_for(proc, lambda: not copy_thread_runs(proc.pid), row, "the end of the image copy", every=0.01)


def holds_lease(pid, image):
    line = " %d %02x:%02x:%d " % (pid, os.major(os.stat(image).st_dev), os.minor(os.stat(image).st_dev),
                                  os.stat(image).st_ino)
    with open("/proc/locks") as f:
        return any("LEASE" in held and line in held for held in f)


def wait_for_the_lease(proc, image, row):
    """Until the board holds its lease on the image (its copy had by then,
    not yet read)."""
    bh.wait_for(proc, lambda: holds_lease(proc.pid, image), row, "the lease on the image", every=0.001)


def run_row(args, tmp, row, watched, held=False, copied=True, other_user=False):
    image = os.path.join(tmp, "flash-%s.bin" % row.replace(" ", "-"))
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM.encode(), "/data.bin": DATA})
    prefix = ()
    if other_user:
        # A file the board may write but not lease: another user's, writable by all.
        os.chmod(tmp, 0o777)
        os.chmod(image, 0o666)
        prefix = ("setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups")
    # The file's data, wherever its clusters lie: every 256-byte piece of it.
    with open(image, "rb") as f:
        content = f.read()
    pieces = [at for at in range(0, len(content), 256) if content[at:at + 256] == DATA[:256]]
    assert len(pieces) == len(DATA) // 256, "%s: %d pieces of the file found" % (row, len(pieces))
    if held:
        proc, terminal = bh.start_pty_board(args.brasswick, image, tmp, ["-wait_uart"], prefix)
        try:
            if copied:
                wait_for_the_copy(proc, row)
                # setpriv execs the board: the pid is the board's.
                assert not (other_user and holds_lease(proc.pid, image)), "%s: the board leased the file" % row
            else:
                wait_for_the_lease(proc, image, row)
            write_through_a_mapping(image, pieces)
            fd = os.open(terminal, os.O_RDWR | os.O_NOCTTY)
            # The mapping closed, the board holds the file alone again, and
            # its next change finds the file is not as it left it.
            out, err = bh.ends_with(proc, row, 1)
            os.close(fd)
        finally:
            bh.kill_board(proc)
        assert ("brasswick: the flash image %s was changed by another program; ending the board, nothing more is "
                "written to it" % image) in err.decode().splitlines(), "%s: %r" % (row, err)
        with open(image, "rb") as f:
            changed = f.read()
        assert all(changed[at:at + 256] == b"T" * 256 for at in pieces), "%s: the board wrote over them" % row
        print("%s: the board ended at its first change, the other bytes kept" % row)
        return
    if watched:
        proc = bh.start_console_board(args.brasswick, image, tmp)
    else:
        cmd = bh.WITHOUT_WATCH + [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt"]
        proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=tmp, env=bh.ENV)
    try:
        console = bh.read_console_until(proc, b"ready", row)
        wait_for_the_copy(proc, row)
        write_through_a_mapping(image, pieces)
        proc.stdin.write(b"\r\n")
        proc.stdin.flush()
        console += bh.read_console_until(proc, (b"same True", b"same False", b"Error"), row)
    finally:
        bh.kill_board(proc)
    assert b"same True" in console, "%s: the program read another program's bytes:\n%r" % (row, console[-400:])
    print("%s: the board's own bytes read" % row)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="mapped-write-") as tmp:
        run_row(args, tmp, "watched", True)
        run_row(args, tmp, "before the drive's first use", True, held=True)
        run_row(args, tmp, "before the copy is read", True, held=True, copied=False)
        if os.geteuid() == 0 and shutil.which("setpriv"):
            run_row(args, tmp, "no lease", True, held=True, other_user=True)
        else:
            print("skipped without a lease: only root can run the board as another user here")
        if bh.watch_can_be_taken_away():
            run_row(args, tmp, "no watch", False)
        else:
            print("skipped without a watch: no user namespace here")
    return 0


if __name__ == "__main__":
    sys.exit(main())
