#!/usr/bin/env python3
"""A --retained-memory file on a host disk that is full: the reset's save of
the record fails, and the board says so in one line on standard error
instead of passing over it; the reset goes on (the start after it counts
from its environment), and the file is left as it was, empty.

The full disk is a small tmpfs mounted in a mount namespace of the test's
own (unshare), so no root is needed where user namespaces are allowed;
where they are not, the test says it is skipped and passes.

Usage: retained_record_on_a_full_disk_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from retained_file_shapes_test import PROGRAM  # noqa: E402  (resets once)

# Mounts a tmpfs of one page on $1, makes the empty record file there, fills
# the rest, then runs the board: the record's first write needs a page the
# disk no longer has.
FULL_DISK = """\
mount -t tmpfs -o size=4k tmpfs "$1" || exit 77
: > "$1/retained.bin"
cat /dev/zero > "$1/filler" 2>/dev/null
shift
exec "$@"
"""


def main():
    args = bh.script_args()
    probe = subprocess.run(["unshare", "-Urm", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: no mount namespace here (%s)" % probe.stderr.decode(errors="replace").strip())
        return 0
    with tempfile.TemporaryDirectory(prefix="retained-full-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        disk = os.path.join(tmp, "disk")
        os.mkdir(disk)
        retained = os.path.join(disk, "retained.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        board = [os.path.abspath(args.brasswick), "-flash=" + image, "--retained-memory=" + retained,
                 "-uart_stdinout", "-no-rt", "-stop_at=30"]
        proc = bh.run_to_end(["unshare", "-Urm", "sh", "-c", FULL_DISK, "sh", disk] + board, cwd=tmp, env=bh.ENV)
        out, err = proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")
        if proc.returncode == 77:
            print("skipped: no tmpfs in a mount namespace here:\n" + err)
            return 0
        assert proc.returncode == 0, "status %d:\n%s\n%s" % (proc.returncode, out, err)
        assert "before the reset" in out and "after the reset" in out, "the reset did not go on:\n" + out
        said = [line for line in err.splitlines() if "retained-memory" in line]
        want = ("-retained-memory=%s: the safe-mode word and reset count were not saved "
                "(No space left on device)" % retained)
        assert len(said) == 1 and said[0].endswith(want), "standard error:\n" + err
        # The file is outside the namespace's tmpfs here: the board's own
        # disk is the folder underneath, which it never wrote.
        assert not os.path.exists(retained), "a record reached the folder under the tmpfs"
    print("a full disk under the retained-memory file: one line, the reset goes on")
    return 0


if __name__ == "__main__":
    sys.exit(main())
