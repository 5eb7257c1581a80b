#!/usr/bin/env python3
"""Every command-line option that names a host file, given a file it cannot
use, and every output option given a file the board reads, holds or writes
for another option:

- kinds: a folder, a FIFO, a path in a missing folder, a symbolic link to
  a missing file (which says where it leads, link by link for a chain of
  links) (and, when not run as
  root, a file it may not read) give one line naming the option; the board
  either stops at once (status 1) or warns and runs on, as the option's file
  is needed or not; nothing waits on a FIFO;
- clashes: each output option against each file the board reads or holds
  (and against another output), named by the same path, a symbolic link, a
  hard link and a `./` path: one line naming both options, status 1, the
  other file's bytes unchanged and no output made;
- a FIFO output whose reader stops reading: SIGTERM still ends the board
  cleanly (143) while it waits to write the trace or the capture.

The sanitizer build, which looks for memory errors, takes a quarter of the
clashes: every input against every output once, the way of naming it
turning with them, so that each input and each output still meets every
way (and the refusal path every option's check).

Usage: host_file_options_test.py --brasswick EXE --bk-flash EXE
"""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The files the board reads or holds: option, file name, bytes, role word in
# the refusal.  Their content needs no meaning: the refusal comes before any
# of them is opened.
INPUTS = (
    ("flash", "flash.bin", os.urandom(2 << 20), "holds"),
    ("sd-card", "card.img", os.urandom(512 << 10), "holds"),
    ("retained-memory", "retained.bin", os.urandom(8), "holds"),
    ("eeprom", "eeprom.bin", os.urandom(1024), "holds"),
    ("input-trace", "input.trace", os.urandom(300), "reads"),
    ("x509_crt_bundle", "bundle.bin", os.urandom(300), "reads"),
    ("i2s_rx_rx", "rx.raw", os.urandom(256), "reads"),
    ("i2s_rxtx_rx", "rxtx.raw", os.urandom(256), "reads"),
    ("i2s_tx_rx", "tx.raw", os.urandom(256), "reads"),
)
OUTPUTS = ("trace-file", "log_file", "flash_change_log", "i2s_capture", "display_capture_png", "i2s_rx_tx", "i2s_rxtx_tx", "i2s_tx_tx")

# How an output names the input's file TMP/NAME: (way, the output's path).
WAYS = (
    ("same path", lambda tmp, name: os.path.join(tmp, name)),
    ("relative ./", lambda tmp, name: "./" + name),
    ("symbolic link", lambda tmp, name: os.path.join(tmp, "sym-" + name)),
    ("hard link", lambda tmp, name: os.path.join(tmp, "hard-" + name)),
)

BOARD = ["-no-rt", "-uart_stdinout", "--display_headless", "-stop_at=5"]


def board(args, tmp, extra=()):
    cmd = [os.path.abspath(args.brasswick)] + BOARD + list(extra)
    return bh.run_to_end(cmd, text=True, env=bh.ENV, cwd=tmp)


def lines(text):
    return [line for line in text.splitlines() if line.strip()]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def clash_cases():
    """(input, output, way) for each clash tried: all of them, or in the
    sanitizer build each input and output pair once, by a way that turns."""
    sample = os.environ.get("BK_SANITIZER_BUILD") == "1"
    for i, entry in enumerate(INPUTS):
        for o, output in enumerate(OUTPUTS):
            for w, way in enumerate(WAYS):
                if not sample or w == (i + o) % len(WAYS):
                    yield entry, output, way


def clashes(args):
    """Every output against every input, by every way of naming it, and one
    output against another."""
    count = 0
    with tempfile.TemporaryDirectory(prefix="host-files-") as tmp:
        for option, name, data, verb in INPUTS:
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            os.symlink(name, os.path.join(tmp, "sym-" + name))
            os.link(path, os.path.join(tmp, "hard-" + name))
        before = {name: digest(os.path.join(tmp, name)) for _, name, _, _ in INPUTS}
        listing = sorted(os.listdir(tmp))
        for (option, name, _, verb), output, (way, naming) in clash_cases():
            case = "-%s over -%s (%s)" % (output, option, way)
            out_path = naming(tmp, name)
            given = ["-flash=" + os.path.join(tmp, "flash.bin")] if option != "flash" else []
            proc = board(args, tmp, given + ["-%s=%s" % (option, os.path.join(tmp, name)),
                                             "-%s=%s" % (output, out_path)])
            expected = ("brasswick: -%s=%s names the file of -%s=%s, which the board %s; "
                        "nothing was changed" % (output, out_path, option, os.path.join(tmp, name), verb))
            assert proc.returncode == 1, "%s: status %d:\n%s" % (case, proc.returncode, proc.stderr)
            assert lines(proc.stderr) == [expected], "%s: standard error:\n%s" % (case, proc.stderr)
            now = {n: digest(os.path.join(tmp, n)) for n in before}
            assert now == before, "%s: a file changed" % case
            assert sorted(os.listdir(tmp)) == listing, "%s: files made: %s" % (case, os.listdir(tmp))
            count += 1
        # A capture pattern whose numbers reach an input (a hard link of the
        # flash image under a capture's name), and two outputs on one new file.
        os.link(os.path.join(tmp, "flash.bin"), os.path.join(tmp, "cap7.png"))
        for case, extra, expected in (
                ("numbered capture over the flash image",
                 ["-flash=%s/flash.bin" % tmp, "-display_capture_png=%s/cap%%d.png" % tmp],
                 ["-display_capture_png=%s/cap%%d.png names the file of -flash=%s/flash.bin, which the board holds"
                  % (tmp, tmp)]),
                ("two outputs on one new file",
                 ["-flash=%s/flash.bin" % tmp, "-trace-file=%s/out.bin" % tmp, "-log_file=./out.bin"],
                 ["-log_file=./out.bin names the file of -trace-file=%s/out.bin, which the board writes" % tmp,
                  "-trace-file=%s/out.bin names the file of -log_file=./out.bin, which the board writes" % tmp])):
            listing = sorted(os.listdir(tmp))
            proc = board(args, tmp, extra)
            assert proc.returncode == 1, "%s: status %d:\n%s" % (case, proc.returncode, proc.stderr)
            assert lines(proc.stderr) in [["brasswick: %s; nothing was changed" % e] for e in expected], \
                "%s: standard error:\n%s" % (case, proc.stderr)
            assert sorted(os.listdir(tmp)) == listing, "%s: files made" % case
            assert digest(os.path.join(tmp, "flash.bin")) == before["flash.bin"], "%s: the flash changed" % case
            count += 1
    print("clashes refused: %d cases, every file unchanged" % count)


# The file options given a file of the wrong kind: (option, extra options,
# the path's kind, whether the board stops at start).  A FIFO is fine for an
# output; without a reader the output is left out with a warning.
FOLDER_LINE = "brasswick: -{opt}={path}: a folder, not a file; nothing was changed"
FIFO_LINE = "brasswick: -{opt}={path}: a FIFO, not a file; nothing was changed"
MISSING_LINE = "-{opt}={path}: cannot open it: No such file or directory"
NO_READER = "-{opt}={path}: cannot open it: a FIFO no program reads"
DANGLING = "-{opt}={path}: cannot open it: a symbolic link to {target}, which does not exist"
DANGLING_LINE = "brasswick: " + DANGLING
PLAY = "import array, audiocore, board\nboard.I2SOUT().play(audiocore.RawSample(array.array('h', [0] * 64)))\n"
KIND_CASES = (
    # option, path kind, the one line, status (1: stopped at start)
    ("flash", "folder", FOLDER_LINE, 1),
    ("flash", "fifo", FIFO_LINE, 1),
    ("flash", "missing", "brasswick: " + MISSING_LINE, 1),
    ("flash", "dangling", DANGLING_LINE, 1),
    ("flash", "chain", DANGLING_LINE, 1),
    ("sd-card", "folder", FOLDER_LINE, 1),
    ("sd-card", "fifo", FIFO_LINE, 1),
    ("sd-card", "missing", "brasswick: " + MISSING_LINE, 1),
    ("sd-card", "dangling", DANGLING_LINE, 1),
    ("retained-memory", "folder", FOLDER_LINE, 1),
    ("retained-memory", "fifo", FIFO_LINE, 1),
    ("retained-memory", "missing", "brasswick: " + MISSING_LINE, 1),
    ("retained-memory", "dangling", DANGLING_LINE, 1),
    ("retained-memory", "chain", DANGLING_LINE, 1),
    ("eeprom", "folder", FOLDER_LINE, 1),
    ("eeprom", "fifo", FIFO_LINE, 1),
    ("input-trace", "folder", FOLDER_LINE, 1),
    ("input-trace", "fifo", FIFO_LINE, 1),
    ("input-trace", "missing", MISSING_LINE, 0),
    ("input-trace", "dangling", DANGLING, 0),
    ("x509_crt_bundle", "folder", FOLDER_LINE, 1),
    ("x509_crt_bundle", "fifo", FIFO_LINE, 1),
    ("x509_crt_bundle", "missing", "brasswick: " + MISSING_LINE, 1),
    ("x509_crt_bundle", "dangling", DANGLING_LINE, 1),
    ("trace-file", "folder", FOLDER_LINE, 1),
    ("trace-file", "fifo", NO_READER, 0),
    ("trace-file", "missing", MISSING_LINE, 0),
    ("trace-file", "dangling", DANGLING, 0),
    ("trace-file", "chain", DANGLING, 0),
    ("log_file", "folder", FOLDER_LINE, 1),
    ("log_file", "fifo", NO_READER, 0),
    ("log_file", "missing", "brasswick: " + MISSING_LINE, 1),
    ("log_file", "dangling", DANGLING_LINE, 1),
    ("log_file", "chain", DANGLING_LINE, 1),
    ("flash_change_log", "folder", FOLDER_LINE, 1),
    ("flash_change_log", "fifo", NO_READER, 0),
    ("flash_change_log", "missing", "brasswick: " + MISSING_LINE, 1),
    ("flash_change_log", "dangling", DANGLING_LINE, 1),
    ("i2s_capture", "folder", FOLDER_LINE, 1),
    ("i2s_capture", "fifo", NO_READER, 0),
    ("i2s_capture", "missing", MISSING_LINE, 0),
    ("display_capture_png", "folder", FOLDER_LINE, 1),
)


def dangling_target(case, kind):
    """Where a dangling link leads, as the board names it: a chain of links
    (case -> case-next -> none/case.bin) link by link."""
    missing = os.path.join("none", case + ".bin")
    return case + "-next -> " + missing if kind == "chain" else missing


def make_kind(tmp, kind, case):
    path = os.path.join(tmp, case)
    if kind == "folder":
        os.mkdir(path)
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "dangling":
        os.symlink(dangling_target(case, kind), path)
    elif kind == "chain":
        os.symlink(os.path.join("none", case + ".bin"), path + "-next")
        os.symlink(case + "-next", path)
    else:
        path = os.path.join(tmp, "none", case)
    return path


def kinds(args):
    with tempfile.TemporaryDirectory(prefix="host-kinds-") as tmp:
        # One image made, a fresh copy of it for each case.
        made = os.path.join(tmp, "made.bin")
        bh.make_image(args.bk_flash, made, {"/code.py": PLAY.encode()})
        for n, (option, kind, line, status) in enumerate(KIND_CASES):
            path = make_kind(tmp, kind, "k%d" % n)
            case = "-%s given a %s" % (option, kind)
            flash = os.path.join(tmp, "flash%d.bin" % n)
            if option != "flash":
                shutil.copyfile(made, flash)
            extra = (["-flash=" + flash] if option != "flash" else []) + ["-%s=%s" % (option, path)]
            if option == "i2s_capture":
                extra.append("--i2s_earless")
            proc = board(args, tmp, extra)
            # The board's own notices (the pseudo-terminal, the heap, the stop) aside.
            errors = [e for e in lines(proc.stderr) if e.startswith(("brasswick:", "-"))]
            assert proc.returncode == status, "%s: status %d:\n%s" % (case, proc.returncode, proc.stderr)
            expected = line.format(opt=option, path=path, target=dangling_target("k%d" % n, kind))
            assert errors == [expected], "%s: standard error:\n%s" % (case, proc.stderr)
            print("%s: %s" % (case, "stopped" if status else "runs on, one warning"))
        if os.geteuid() != 0:
            unreadable = os.path.join(tmp, "unreadable")
            with open(unreadable, "wb") as f:
                f.write(b"x")
            os.chmod(unreadable, 0)
            proc = board(args, tmp, ["-flash=" + os.path.join(tmp, "f.bin"), "-x509_crt_bundle=" + unreadable])
            assert proc.returncode == 1 and lines(proc.stderr) == [
                "brasswick: -x509_crt_bundle=%s: cannot open it: Permission denied" % unreadable], proc.stderr
            print("an unreadable bundle: stopped")
        else:
            print("an unreadable file: not tried (root reads every file)")


def stalled_reader(args):
    """The board writes into a FIFO whose reader never reads: SIGTERM ends it."""
    program = ("import array, audiocore, board, time\n"
               "i2s = board.I2SOUT()\n"
               "i2s.play(audiocore.RawSample(array.array('h', [1000, -1000] * 4000), sample_rate=48000), loop=True)\n"
               "while True:\n    time.sleep(0.01)\n")
    for option in ("trace-file", "i2s_capture"):
        with tempfile.TemporaryDirectory(prefix="host-fifo-") as tmp:
            fifo = os.path.join(tmp, "out.fifo")
            os.mkfifo(fifo)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            code = os.path.join(tmp, "code.py")
            with open(code, "w") as f:
                f.write(program)
            flash = os.path.join(tmp, "flash.bin")
            subprocess.run([args.bk_flash, flash, "mkfs"], check=True, capture_output=True)
            subprocess.run([args.bk_flash, flash, "put", code, "/code.py"], check=True, capture_output=True)
            cmd = [os.path.abspath(args.brasswick), "-flash=" + flash, "-uart_stdinout", "-no-rt",
                   "--display_headless", "--i2s_earless", "-%s=%s" % (option, fifo)]
            proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    env=bh.ENV, cwd=tmp)
            try:
                bh.wait_for(proc, lambda: bh.pipe_filled(reader), option, "a full FIFO",
                            shown=lambda: proc.stderr.read().decode(errors="replace"))
                bh.ends_with(proc, option + ": SIGTERM", 143, signal.SIGTERM)
            finally:
                bh.kill_board(proc)
                os.close(reader)
            print("-%s into a FIFO nobody reads: SIGTERM ends the board (143)" % option)


def main():
    args = bh.script_args()
    clashes(args)
    kinds(args)
    stalled_reader(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
