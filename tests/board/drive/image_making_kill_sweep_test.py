#!/usr/bin/env python3
"""A new flash image is made whole or not at all: the board starting where
no image is (or on an empty file) and `bk-flash mkfs` there are killed
(SIGKILL, by strace's fault injection) at each of their system calls that
open, write, rename, remove or lock a file, and at their end, one run per call.  What
each kill leaves under the image's name is no file, the empty file it
started from, or a whole 2 MiB image (after bk-flash, one that holds the
whole drive); and the next start of the board, or the next mkfs, makes or
takes it and succeeds, fsck.fat finding the drive clean, whatever the kill
left beside it.  (The sanitizer build kills at a sample of the calls of
each kind: see SANITIZER_STRIDE.)

Two makers started together on one missing name (two boards, a board and
bk-flash mkfs) never both make it: one puts its image in place, the other
takes that image once it is free or stops with its line, and the image
left is whole and clean; nor does one paused between making its temporary
file and locking it lose that file to the other, which would take it for
one a killed maker left.  A temporary name held by something no maker
leaves (a link, a folder, a FIFO, a file of two names) is refused with one
line naming it, nothing changed.  A bk-flash command that writes, cut as it
writes the image back, leaves the image as it was.

Usage: image_making_kill_sweep_test.py --brasswick EXE --bk-flash EXE [--row K/N]
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

FLASH_SIZE = 2 << 20
# exit_group: a kill as the maker ends, its image in place.
CALLS = ("openat", "pwrite64", "renameat2", "rename", "link", "unlink", "ftruncate", "flock", "exit_group")


def board_cmd(brasswick, image):
    return [os.path.abspath(brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
            "--port-resets=2"]


def killed_at(cmd, call, n, cwd):
    """Runs `cmd` under strace, killed as it makes its n-th `call`; whether
    the kill came (the run made fewer such calls otherwise)."""
    strace = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
              "-e", "inject=%s:signal=KILL:when=%d" % (call, n)]
    proc = bh.run_to_end(strace + cmd, cwd=cwd, env=bh.ENV)
    return proc.returncode in (-9, 128 + 9)


def left_whole(args, image, started_empty, maker, case):
    """What the kill left: no file, the empty file it began from, or a
    whole image."""
    if not os.path.lexists(image):
        return "no file"
    size = os.path.getsize(image)
    if size == 0:
        assert started_empty, "%s: an empty image was left where no file was" % case
        return "the empty file"
    assert size == FLASH_SIZE, "%s: an image of %d bytes was left" % (case, size)
    if maker == "bk-flash":
        ls = subprocess.run([args.bk_flash, image, "ls"], capture_output=True, text=True, env=bh.ENV)
        assert ls.returncode == 0 and "code.py" in ls.stdout, "%s: the image left is not whole: %s" % (case,
                                                                                                       ls.stderr)
    return "a whole image"


def next_start_succeeds(args, image, tmp, maker, case):
    if maker == "bk-flash":
        mkfs = subprocess.run([args.bk_flash, image, "mkfs"], capture_output=True, text=True, env=bh.ENV)
        assert mkfs.returncode == 0, "%s: the next mkfs failed: %s" % (case, mkfs.stderr)
    run = bh.run_board(args.brasswick, image, cwd=tmp)
    assert run.exit_code == 0 and b"Hello World!" in run.console, "%s: the next start failed: %d\n%s" % (
        case, run.exit_code, run.stderr)
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert fsck.returncode == 0, "%s: fsck.fat -n:\n%s" % (case, fsck.stdout)
    assert not os.path.exists(image + ".part"), "%s: the temporary is left after the next start" % case


REFUSALS = ("in use by another board or by bk-flash", "in use by a running board",
            "made by another board or bk-flash meanwhile", "is being made by another board or bk-flash")


def races(args, tmp):
    image = os.path.join(tmp, "raced.bin")
    pairs = (("board", "board"), ("board", "bk-flash"), ("bk-flash", "board"))
    for round_no in range(6):
        for pair in pairs:
            if os.path.lexists(image):
                os.remove(image)
            cmds = [board_cmd(args.brasswick, image) if who == "board" else [args.bk_flash, image, "mkfs"]
                    for who in pair]
            procs = [subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      cwd=tmp, env=bh.ENV) for cmd in cmds]
            for who, proc in zip(pair, procs):
                out, err = bh.run_bound.finish(proc, "%s racing %s: %s" % (pair[0], pair[1], who), bh.CPU_SECONDS)
                text = err.decode(errors="replace")
                ok = proc.returncode == 0 and (who != "board" or b"Hello World!" in out)
                assert ok or (proc.returncode == 1 and any(r in text for r in REFUSALS)), (
                    "%s racing %s: %s ended %d:\n%s" % (pair[0], pair[1], who, proc.returncode, text))
            assert os.path.getsize(image) == FLASH_SIZE, pair
            assert not os.path.exists(image + ".part"), "%s racing %s: the temporary is left" % pair
            fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
            assert fsck.returncode == 0, "%s racing %s: fsck.fat -n:\n%s" % (pair[0], pair[1], fsck.stdout)
    print("makers racing on one name: one image, whole and clean, %d rounds" % (6 * len(pairs)))


def paused_maker(args, tmp):
    """bk-flash mkfs stopped between making its temporary file and locking it
    (strace stops it as its open of that file returns) while a board makes
    the same image: the board must not take that file for one a killed maker
    left, and bk-flash, let go on, ends with its refusal, not a failure, the
    board's image whole."""
    image = os.path.join(tmp, "paused.bin")
    part = image + ".part"
    for leftover in (image, part):
        if os.path.lexists(leftover):
            os.remove(leftover)
    strace = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", part, "-e", "trace=openat",
              "-e", "inject=openat:signal=STOP:when=1"]
    paused = subprocess.Popen(strace + [args.bk_flash, image, "mkfs"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp, env=bh.ENV)
    # The stop comes as the open returns, before bk-flash runs on: once the
    # file is there, bk-flash stays short of its lock until let go.
    bh.wait_for(paused, lambda: os.path.lexists(part), "the paused bk-flash", "its temporary file", every=0.005)
    run = bh.run_board(args.brasswick, image, cwd=tmp)
    with open("/proc/%d/task/%d/children" % (paused.pid, paused.pid)) as f:
        os.kill(int(f.read().split()[0]), signal.SIGCONT)
    _, err = bh.run_bound.finish(paused, "the paused bk-flash", bh.CPU_SECONDS)
    text = err.decode(errors="replace")
    assert run.exit_code == 0 and b"Hello World!" in run.console, (run.exit_code, run.stderr)
    assert paused.returncode == 1 and "made by another board or bk-flash meanwhile" in text, (
        "the paused bk-flash ended %d:\n%s" % (paused.returncode, text))
    assert os.path.getsize(image) == FLASH_SIZE and not os.path.lexists(part)
    print("a maker paused before its lock: the other maker's image, the paused one refused")


# What may hold the temporary name that no killed maker leaves: someone's.
IN_THE_WAY = (
    ("a symbolic link", lambda part, tmp: os.symlink(os.path.join(tmp, "precious.txt"), part)),
    ("a folder", lambda part, tmp: (os.mkdir(part), open(os.path.join(part, "inner.txt"), "w").write("inner"))),
    ("a FIFO", lambda part, tmp: os.mkfifo(part)),
    ("a file of more than one name", lambda part, tmp: os.link(os.path.join(tmp, "precious.txt"), part)),
)


def parts_in_the_way(args, tmp):
    """IMAGE.part held by something no killed maker leaves: the board and
    bk-flash mkfs refuse with one line naming it, and change nothing."""
    image = os.path.join(tmp, "blocked.bin")
    part = image + ".part"
    precious = os.path.join(tmp, "precious.txt")
    for kind, make in IN_THE_WAY:
        with open(precious, "w") as f:
            f.write("someone's notes\n")
        make(part, tmp)
        run = bh.run_board(args.brasswick, image, cwd=tmp)
        want = "brasswick: -flash=%s: cannot make it: %s is in the way (%s), none a killed maker left; " \
               "it was left unchanged" % (image, part, kind)
        assert run.exit_code == 1 and want in run.stderr.splitlines(), (kind, run.stderr)
        mkfs = subprocess.run([args.bk_flash, image, "mkfs"], capture_output=True, text=True, env=bh.ENV)
        want = "bk-flash: %s: cannot make it: %s is in the way (%s), none a killed maker left; nothing was " \
               "written" % (image, part, kind)
        assert mkfs.returncode == 1 and mkfs.stderr.splitlines() == [want], (kind, mkfs.stderr)
        assert not os.path.lexists(image), kind
        with open(precious) as f:
            assert f.read() == "someone's notes\n", kind
        if os.path.isdir(part) and not os.path.islink(part):
            with open(os.path.join(part, "inner.txt")) as f:
                assert f.read() == "inner", kind
            shutil.rmtree(part)
        else:
            os.remove(part)
        print("%s.part that is %s: refused, nothing changed" % (os.path.basename(image), kind))


def empty_files_keep_their_mode(args, tmp):
    """An empty file made an image keeps the mode its owner gave it (one
    made writable for others stays so, a private one private)."""
    for maker in ("board", "bk-flash"):
        for mode in (0o600, 0o666):
            image = os.path.join(tmp, "mode-%o.bin" % mode)
            open(image, "wb").close()
            os.chmod(image, mode)
            if maker == "board":
                run = bh.run_board(args.brasswick, image, cwd=tmp)
                assert run.exit_code == 0, run.stderr
            else:
                mkfs = subprocess.run([args.bk_flash, image, "mkfs"], capture_output=True, text=True, env=bh.ENV)
                assert mkfs.returncode == 0, mkfs.stderr
            st = os.stat(image)
            assert st.st_size == FLASH_SIZE and st.st_mode & 0o777 == mode, (maker, oct(st.st_mode))
            os.remove(image)
    print("an empty file made an image keeps its mode")


def cut_writes_back(args, tmp):
    """A bk-flash command that writes, cut as it writes the image back (its
    write stopped halfway by the file size limit, which then ends it as a
    kill would): the image is left byte for byte as it was, the file a put
    would replace whole, and the next command writes it.  An image of two
    names is written in place, both names seeing the change."""
    image = os.path.join(tmp, "written.bin")
    old, new = os.path.join(tmp, "old.bin"), os.path.join(tmp, "new.bin")
    with open(old, "wb") as f:
        f.write(b"\x01" * 700000)
    with open(new, "wb") as f:
        f.write(b"\x02" * 700000)

    def half_the_image():
        resource.setrlimit(resource.RLIMIT_FSIZE, (FLASH_SIZE // 2, FLASH_SIZE // 2))

    def bk(*command, cut=False):
        return subprocess.run([args.bk_flash, image] + list(command), capture_output=True, env=bh.ENV,
                              preexec_fn=half_the_image if cut else None)

    for command in (["put", new, "/f.bin"], ["rm", "/f.bin"], ["mkdir", "/d"], ["mkfs"]):
        if os.path.exists(image):
            os.remove(image)
        assert bk("mkfs").returncode == 0 and bk("put", old, "/f.bin").returncode == 0
        with open(image, "rb") as f:
            before = f.read()
        cut = bk(*command, cut=True)
        assert cut.returncode == -signal.SIGXFSZ, (command, cut.returncode, cut.stderr)
        with open(image, "rb") as f:
            assert f.read() == before, "%s cut: the image changed" % command
        assert bk(*command).returncode == 0, command
        assert not os.path.lexists(image + ".part"), command
        fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
        assert fsck.returncode == 0, (command, fsck.stdout)
    other = os.path.join(tmp, "other-name.bin")
    os.link(image, other)
    assert bk("put", new, "/f.bin").returncode == 0
    got = subprocess.run([args.bk_flash, other, "get", "/f.bin", "-"], capture_output=True, env=bh.ENV)
    assert got.stdout == b"\x02" * 700000, "the image's other name does not see the put"
    os.remove(other)
    # Two puts at once: the second waits for the first and writes what the
    # first put in place, not the image it replaced.
    for round_no in range(10):
        os.remove(image)
        assert bk("mkfs").returncode == 0
        puts = [subprocess.Popen([args.bk_flash, image, "put", source, "/" + os.path.basename(source)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=bh.ENV) for source in (old, new)]
        for put in puts:
            _, err = bh.run_bound.finish(put, "round %d: bk-flash put" % round_no, bh.CPU_SECONDS)
            assert put.returncode == 0, (round_no, err)
        names = bk("ls").stdout.split()
        assert b"old.bin" in names and b"new.bin" in names, (round_no, names)
    if os.geteuid() == 0:
        # Another user's image, written by a user the mode lets write it: it
        # stays its owner's (a file of the writer's would shut the owner out).
        shared = os.path.join(tmp, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        os.chmod(tmp, 0o755)
        theirs = os.path.join(shared, "theirs.bin")
        os.rename(image, theirs)
        os.chown(theirs, 4321, 4321)
        os.chmod(theirs, 0o666)
        put = subprocess.run([args.bk_flash, theirs, "rm", "/old.bin"], capture_output=True, env=bh.ENV,
                             preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))
        assert put.returncode == 0, put.stderr
        st = os.stat(theirs)
        assert (st.st_uid, st.st_mode & 0o777) == (4321, 0o666), (st.st_uid, oct(st.st_mode))
    print("bk-flash writes cut halfway: the image as it was; two puts at once: both kept")


def longest_names(args, tmp):
    """An image of the longest name a folder takes (no room for ".part"
    after it) is made by the board and by bk-flash mkfs as any other."""
    image = os.path.join(tmp, "i" * 255)
    for maker in ("board", "bk-flash"):
        if maker == "board":
            run = bh.run_board(args.brasswick, image, cwd=tmp)
            assert run.exit_code == 0 and b"Hello World!" in run.console, run.stderr
        else:
            mkfs = subprocess.run([args.bk_flash, image, "mkfs"], capture_output=True, text=True, env=bh.ENV)
            assert mkfs.returncode == 0, mkfs.stderr
        assert os.path.getsize(image) == FLASH_SIZE, maker
        assert sorted(os.listdir(tmp)) == [os.path.basename(image)], (maker, os.listdir(tmp))
        os.remove(image)
    print("an image of a 255-character name: made by the board and by bk-flash mkfs")


# The sanitizer build kills at the first two calls of each kind, every
# fourth after them and the last: the calls between are more of the same
# (the image's writes in turn, the start's opens), whose leftovers, a part
# of the image or none, the kills it makes leave as well, so every path of
# the recovery still runs under it.  The optimised build kills at every one.
SANITIZER_STRIDE = 4


def kill_points(kill, stride):
    """Calls kill(n) for n = 1, 2, then every stride-th and the last n at
    which it kills (every n when stride is 1), until it no longer kills."""
    n, last, back = 1, 0, False
    while True:
        if kill(n):
            last = n
            if back:
                return
            n += 1 if n < 2 else stride
        elif n - 1 > last:
            # Past the last call: step back to it.
            back = True
            n -= 1
        else:
            return


def kill_sweep(args, tmp, maker, started_empty):
    """Kills one maker at each of its calls in turn, from no file or an
    empty one."""
    image = os.path.join(tmp, "flash.bin")
    cmd = board_cmd(args.brasswick, image) if maker == "board" else [args.bk_flash, image, "mkfs"]
    stride = SANITIZER_STRIDE if bh.sanitizer_build() else 1
    seen = {}

    def kill(call, n):
        for leftover in (image, image + ".part"):
            if os.path.lexists(leftover):
                os.remove(leftover)
        if started_empty:
            open(image, "wb").close()
        case = "%s on %s, killed at %s #%d" % (maker, "an empty file" if started_empty else "no file", call, n)
        if not killed_at(cmd, call, n, tmp):
            return False
        what = left_whole(args, image, started_empty, maker, case)
        seen[what] = seen.get(what, 0) + 1
        next_start_succeeds(args, image, tmp, maker, case)
        return True

    for call in CALLS:
        kill_points(lambda n: kill(call, n), stride)
    assert "a whole image" in seen and len(seen) >= 2, (maker, started_empty, seen)
    print("%s on %s: %s" % (maker, "an empty file" if started_empty else "no file",
                            ", ".join("%s %d" % (k, v) for k, v in sorted(seen.items()))))


def makers_together(args, tmp):
    races(args, tmp)
    paused_maker(args, tmp)
    parts_in_the_way(args, tmp)
    with tempfile.TemporaryDirectory(prefix="image-making-long-") as tmp:
        longest_names(args, tmp)
        empty_files_keep_their_mode(args, tmp)
        cut_writes_back(args, tmp)


# Each maker's kills from no file and from an empty one, and the makers
# together: rows of CTest side by side.
CASES = [(kill_sweep, maker, started_empty) for maker in ("board", "bk-flash") for started_empty in (False, True)]
CASES.append((makers_together,))


def main():
    args = bh.script_args()
    for case in bh.rows(args, CASES):
        with tempfile.TemporaryDirectory(prefix="image-making-kills-") as tmp:
            case[0](args, tmp, *case[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
