#!/usr/bin/env python3
"""The board test harness: runs programs on the simulated board and checks
its console transcript byte for byte.

A board test is a file pair: NAME.py, the program and the drive's other
files, and NAME.exp, the console transcript it must give (CR LF included).

NAME.py is /code.py, unless it holds file sections.  Directive lines (they
are Python comments, so the program runs with them in place):

    # board: file PATH          the lines up to the next `file` directive are
                                the drive file PATH (the lines before the
                                first one are /code.py when any is code)
    # board: args ARG ...       more options for brasswick (default
                                --port-resets=2 unless the test gives
                                --port-resets or -stop_at)
    # board: fresh              no image is made: the board creates its drive
    # board: delete PATH        remove the factory file PATH from the drive
    # board: runs N             start the board N times on the same image
    # board: send-after TEXT BYTES
                                once TEXT appears in the transcript (after the
                                previous match), send BYTES to the console
                                (both Python string literals)
    # board: retained W0 W1     the retained-memory file holds the two
                                32-bit words (saved word, port-reset count)
    # board: retained-bytes HEX the retained-memory file holds these bytes
    # board: show-retained      append the retained words after the runs
    # board: show-file PATH     append the drive file PATH after the runs
    # board: fsck               fsck.fat -n must accept the image after the runs
    # board: lib NAME          put tests/board/lib/NAME.py on the drive as
                                /lib/NAME.py (helpers shared by programs)
    # board: input-trace LINE   a line of the input trace replayed into pins
                                and analog inputs (tools/inputtrace.py's
                                description: "2ms pin 5 high", "3ms adc 1 1650")
    # board: show-track NAME    the run writes a trace; append the track NAME
                                (its name, or its path of parent names such
                                as "uart/TX"): a counter's values in order, or a slice
                                track's slices ("+START_NS DURATION_NS NAME",
                                START from the track's first slice)
    # board: stderr-has TEXT    the board's standard error holds TEXT
    # board: exit N             the exit status of every run (default 0)
    # board: keep-title         keep the status-bar title sequences
    # board: cpu SECONDS        processor time each run may use (default
                                CPU_SECONDS); a run that neither computes
                                nor writes fails after run_bound.WAIT s
    # board: peer KIND NAME     start a host peer of peers.py (tcp-echo,
                                tcp-silent, tcp-full, udp-echo, port, tls-*)
                                and put its port number in
                                place of the word NAME in the drive files
    # board: pki-file PATH NAME the drive file PATH holds the file NAME of the
                                TLS tests' certificates (test_pki.py); "{pki}"
                                in an `args` option stands for their folder
    # board: sd-card KIB        attach the emulated SD card (--sd-card) over
                                a new image of KIB KiB that mkfs.fat formats
    # board: sd-card-blank KIB  the same over an unformatted image of KIB KiB
                                (a sparse file: the largest cards cost nothing)
    # board: sd-fsck            fsck.fat -n must accept the card image after
                                the runs
    # board: sd-show PATH       append the card's file PATH, read by mtools

Console input arrives in host time while the unpaced board runs ahead in
simulated time, so a test that sends input ends by a port-resets limit or by
a key, not by a stop time a busy program could reach first.

The transcript is the console output of every run in order, with the
status-bar title sequences removed and the 64 hex digits after "UID:"
replaced by <UID> (the host's id); each show-file or show-retained adds a
line "--- WHAT ---" and the content.

Scripted tests import this module and use make_image, run_board and
drive_get directly.

Usage: board_harness.py --brasswick EXE --bk-flash EXE [--update] TEST.py
"""
import argparse
import ast
import fcntl
import itertools
import os
import re
import select
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "trace"))
import inputtrace  # noqa: E402
import run_bound  # noqa: E402
from trace_check import decode, parse_text  # noqa: E402

TITLE = re.compile(rb"\x1b\]0;.*?\x1b\\", re.S)
UID = re.compile(rb"UID:[0-9A-F]{64}")
ENV = dict(os.environ, ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=0",
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")


class HarnessError(Exception):
    pass


# The processor time a board's run may use before it counts as a runaway
# loop: eight times the dearest program's on the sanitizer build under
# collection stress (some 36 s).  A loaded machine makes a run slow, never
# failed: there is no bound on its wall time (run_bound).
CPU_SECONDS = 300


class BoardRun:
    """What one run of the board gave."""

    def __init__(self, console, stderr, exit_code):
        self.console = console      # raw console bytes
        self.stderr = stderr        # text
        self.exit_code = exit_code

    def transcript(self, keep_title=False):
        text = self.console if keep_title else TITLE.sub(b"", self.console)
        return UID.sub(b"UID:<UID>", text)


# The factory drive bk-flash makes, by bk-flash path.
_FACTORY_IMAGES = {}


def make_image(bk_flash, image, files, fresh=False, delete=()):
    """Makes the flash image holding `files` ({drive path: bytes}) on the
    factory drive without the files in `delete`, or leaves no image with
    `fresh` (the board makes it)."""
    if fresh:
        if files or delete:
            raise HarnessError("a fresh drive holds no test files")
        return
    # bk-flash is a helper here, run a few times for every test and cut:
    # without LeakSanitizer's scan at each exit (ENV), as in its own tests.
    # A scripted test makes many images: the factory drive is made once and
    # copied (its stamps are the first one's).
    # A dangling link counts as a file, as bk-flash counts it (it refuses
    # one), and the copy never opens through a name made meanwhile.
    factory = _FACTORY_IMAGES.get(bk_flash)
    new = not os.path.lexists(image)
    if factory is not None and new:
        with open(image, "xb") as f:
            f.write(factory)
    else:
        subprocess.run([bk_flash, image, "mkfs"], check=True, capture_output=True, env=ENV)
        if new:
            with open(image, "rb") as f:
                _FACTORY_IMAGES[bk_flash] = f.read()
    for path in delete:
        subprocess.run([bk_flash, image, "rm", path], check=True, capture_output=True, env=ENV)
    with tempfile.TemporaryDirectory() as tmp:
        for path, data in files.items():
            parent = os.path.dirname(path)
            if parent not in ("", "/"):
                subprocess.run([bk_flash, image, "mkdir", parent], capture_output=True, env=ENV)
            host = os.path.join(tmp, "file")
            with open(host, "wb") as f:
                f.write(data)
            subprocess.run([bk_flash, image, "put", host, path], check=True, capture_output=True, env=ENV)


def inner_volume_files(tmp):
    """A fresh 64 KiB FAT image for a nested volume and the Python block
    device's module that serves it from the drive: (image bytes, module)."""
    inner = os.path.join(tmp, "inner.img")
    if os.path.exists(inner):
        os.remove(inner)
    subprocess.run(["mkfs.fat", "-C", inner, "64"], check=True, capture_output=True)
    with open(inner, "rb") as f:
        inner_image = f.read()
    with open(os.path.join(HERE, "lib", "file_block_device.py"), "rb") as f:
        return inner_image, f.read()


def make_image_with_a_nested_volume(bk_flash, tmp, code):
    """Makes tmp/flash.bin holding `code` as /code.py, a fresh nested volume's
    image as /img.bin and the library's file_block_device.py, for a program
    that mounts /img.bin through a Python block device; answers the flash
    image's path."""
    inner_image, device = inner_volume_files(tmp)
    image = os.path.join(tmp, "flash.bin")
    make_image(bk_flash, image, {"/code.py": code, "/img.bin": inner_image, "/lib/file_block_device.py": device})
    return image


def drive_get(bk_flash, image, path):
    """The bytes of a drive file, or None when it does not exist."""
    proc = subprocess.run([bk_flash, image, "get", path, "-"], capture_output=True, env=ENV)
    return proc.stdout if proc.returncode == 0 else None


def sound_fat_file(fat, name):
    """The bytes of file `name` in the root of FAT image `fat` (None when it
    is not there), once fsck.fat -n has accepted the image whole; raises
    AssertionError with its report otherwise."""
    proc = subprocess.run(["fsck.fat", "-n", fat], capture_output=True, text=True)
    if proc.returncode != 0 or "Reclaimed" in proc.stdout:
        raise AssertionError("fsck.fat -n of %s:\n%s" % (os.path.basename(fat), proc.stdout))
    got = subprocess.run(["mtype", "-i", fat, "::" + name], capture_output=True,
                         env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else None


def fsck_finds_only_lost_clusters(image):
    """fsck.fat -n may report lost clusters (chains no entry owns) and
    nothing else; raises AssertionError with its report otherwise."""
    proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    lines = [line for line in proc.stdout.splitlines()[1:] if line.strip()]
    benign = re.compile(r"(Reclaimed \d+ unused clusters? .*|.*\d+ files, \d+/\d+ clusters|"
                        r"Leaving filesystem unchanged\.|.*/.*: \d+ files?, .*)$")
    bad = [line for line in lines if not benign.match(line.strip()) and not line.startswith(image)]
    if bad or proc.returncode not in (0, 1):
        raise AssertionError("fsck.fat -n:\n" + proc.stdout + proc.stderr)


# A power-cut sweep of the optimised build cuts at every flash change in the
# full run (BK_FULL_TESTS=1 in the environment, as test.sh and CI run them).
# The default run (a developer's quick check, CTest run by hand) cuts at
# every SWEEP_STRIDE-th change (or the sweep's own step): each sweep still
# cuts into every part of its workload, in a fraction of the time.  The
# sanitizer build's tests (BK_SANITIZER_BUILD=1, set by CMake) are after
# memory errors on the recovery paths, which every part of a workload
# reaches, while the optimised build's every cut checks the data: they cut
# SANITIZER_SPARSER times more sparsely than the optimised build's default
# run, and in the full run at every SANITIZER_SPARSER-th of its steps
# (every fourth change) instead of every change.
SWEEP_STRIDE = 8
SANITIZER_SPARSER = 2


def sanitizer_build():
    """Whether the tests run on the sanitizer build (BK_SANITIZER_BUILD=1)."""
    return os.environ.get("BK_SANITIZER_BUILD") == "1"


def sweep_stride(default=SWEEP_STRIDE):
    """The step between two cuts of a power-cut sweep: 1 in the optimised
    build's full run."""
    sanitizer = sanitizer_build()
    if os.environ.get("BK_FULL_TESTS") == "1":
        return max(1, default // SANITIZER_SPARSER) if sanitizer else 1
    return default * (SANITIZER_SPARSER if sanitizer else 1)


def power_cuts(first=1):
    """The flash changes a sweep cuts at, from first on; the sweep stops at
    the first run that ends before its cut."""
    return itertools.count(first, sweep_stride())


def dealt_cuts(part, parts, first=1, stride=None):
    """The changes of part `part` (from 0) of `parts`, when a sweep's cuts
    from first on (every stride-th, sweep_stride() by default) are dealt to
    that many rows of CTest in turn."""
    return itertools.islice(itertools.count(first, stride or sweep_stride()), part, None, parts)


class RecordedRun:
    """One run of the board from the image `base` (bytes) that records every
    flash change (-flash_change_log): the image and the console a power cut
    at any change leaves are made from it, with no run of the board to each
    cut.  A cut at change N stops it half done, as a real cut does
    (-flash_power_cut=K cuts the K-th change of an image: change_cut_by());
    check_a_cut() holds the two to the same bytes.  The workload must write
    the flash alone and make the same changes every run: it is recorded
    twice, and the two records must agree."""

    RECORD = struct.Struct("<QIIB")

    # Files the board writes besides the flash: the log holds none of their
    # writes, so no cut's image could show them as the cut left them.
    OTHER_WRITTEN = ("-sd-card", "--sd-card", "-eeprom", "--eeprom", "-retained-memory", "--retained-memory")

    def __init__(self, brasswick, base, args, cwd):
        self.brasswick, self.base, self.args, self.cwd = brasswick, base, list(args), cwd
        self._made = None  # [n, the image with the first n changes whole]
        self._lock = threading.Lock()
        assert not [a for a in self.args if a.split("=")[0] in self.OTHER_WRITTEN], \
            "a recorded run writes the flash alone: %s" % self.args
        # The record stands for real cuts only when the workload makes the
        # same changes every run (none waits on the host's time): two runs
        # must record the same bytes.
        recorded, again = (self._record() for _ in range(2))
        assert recorded == again, "two runs of the workload recorded different changes: it cannot be recorded"
        data = recorded[0]
        self.changes = []  # (console bytes, offset, length, the bytes written or None for an erase)
        self.closes = []   # the number of changes made when the image closed (a reset, the end)
        at = 0
        while at < len(data):
            assert at + self.RECORD.size <= len(data), "the change log ends inside a record"
            console, offset, length, kind = self.RECORD.unpack_from(data, at)
            at += self.RECORD.size
            assert kind in (0, 1, 2) and at + (length if kind == 1 else 0) <= len(data), "a broken change log"
            if kind == 2:
                self.closes.append(len(self.changes))
                continue
            self.changes.append((console, offset, length, data[at:at + length] if kind == 1 else None))
            at += length if kind == 1 else 0
        if self.exit_code >= 0:
            # A log whose writes failed ends without the record of the close.
            assert self.closes and self.closes[-1] == len(self.changes), \
                "the change log is incomplete:\n" + self.stderr[-2000:]
            assert self.image_after(len(self.changes)) == self.final, "the change log does not replay to the run's image"

    def _record(self):
        """A run with its change log: the log, and the console, the status
        and the final image (kept)."""
        image = os.path.join(self.cwd, "recorded.bin")
        log = os.path.join(self.cwd, "changes.log")
        with open(image, "wb") as f:
            f.write(self.base)
        if os.path.exists(log):
            os.remove(log)
        proc = self._run(image, ["-flash_change_log=" + log])
        self.console, self.exit_code = proc.stdout, proc.returncode
        self.stderr = proc.stderr.decode("utf-8", "replace")
        with open(image, "rb") as f:
            self.final = f.read()
        with open(log, "rb") as f:
            return f.read(), self.console, self.exit_code, self.final

    def _run(self, image, extra):
        cmd = [os.path.abspath(self.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
               *self.args, *extra]
        try:
            return run_bound.run(cmd, "the recorded board", CPU_SECONDS, cwd=self.cwd, env=ENV)
        except run_bound.Exceeded as e:
            raise HarnessError(str(e))

    def first_change_after(self, text):
        """The first change made once the console showed `text` (the number
        of changes plus one when it never did)."""
        at = self.console.find(text)
        if at >= 0:
            end = at + len(text)
            for n, (console, _, _, _) in enumerate(self.changes, 1):
                if console >= end:
                    return n
        return len(self.changes) + 1

    @staticmethod
    def _apply(image, change, done):
        _, offset, _, data = change
        image[offset:offset + done] = data[:done] if data is not None else b"\xff" * done

    def cuts(self, numbers):
        """(N, the image a cut at change N leaves, the console up to it) for
        each N of `numbers` (rising) up to the run's last change."""
        for n in numbers:
            if n > len(self.changes):
                return
            image = self._before(n)
            change = self.changes[n - 1]
            cut = bytearray(image)
            self._apply(cut, change, change[2] // 2)
            yield n, bytes(cut), self.console[:change[0]]

    def cut(self, n):
        """(the image a cut at change n leaves, the console up to it)."""
        return next(self.cuts([n]))[1:]

    def _before(self, n):
        """The image with the first n - 1 changes whole: one buffer moved on
        from the last cut's (a sweep's cuts mostly rise), not a new copy of
        the image and every change again for each cut."""
        if self._made is None or self._made[0] > n - 1:
            self._made = [0, bytearray(self.base)]
        made = self._made
        for change in self.changes[made[0]:n - 1]:
            self._apply(made[1], change, change[2])
        made[0] = n - 1
        return made[1]

    def write_cut(self, n, path):
        """Writes the image a cut at change n leaves to `path` (over the
        file in place when it is there: its pages are reused); the console
        up to the cut.  Safe from several threads."""
        with self._lock:
            image = self._before(n)
            _, offset, length, data = self.changes[n - 1]
            with open(path, "r+b" if os.path.exists(path) else "wb") as f:
                f.write(image)
                f.truncate()
                f.seek(offset)
                f.write(data[:length // 2] if data is not None else b"\xff" * (length // 2))
            return self.console[:self.changes[n - 1][0]]

    def image_after(self, n):
        """The image once the first n changes are whole."""
        image = bytearray(self.base)
        for change in self.changes[:n]:
            self._apply(image, change, change[2])
        return bytes(image)

    def change_cut_by(self, k):
        """The change -flash_power_cut=k cuts: the k-th of the first image
        (the board's run up to a reset's restart, or to its end) that makes
        that many, as each new image counts its changes from 1 (None: no
        image makes k)."""
        start = 0
        for end in self.closes + [len(self.changes)]:
            if end - start >= k:
                return start + k
            start = end
        return None

    def check_a_cut(self, k=None):
        """A real cut by -flash_power_cut=k (by default the middle change of
        the first image) leaves the image and the console the log makes for
        the change it cuts."""
        k = k or (self.closes[0] if self.closes else len(self.changes) + 1) // 2 or 1
        n = self.change_cut_by(k)
        image = os.path.join(self.cwd, "really-cut.bin")
        with open(image, "wb") as f:
            f.write(self.base)
        proc = self._run(image, ["-flash_power_cut=%d" % k])
        assert proc.returncode == -signal.SIGKILL, "the cut at change %d: status %d" % (k, proc.returncode)
        made, console = self.cut(n)
        with open(image, "rb") as f:
            assert f.read() == made, "the cut at change %d (%d in all) left other bytes than its log made" % (k, n)
        assert proc.stdout == console, "the cut at change %d (%d in all) showed other output than its log:\n%r\n%r" % (
            k, n, proc.stdout[-300:], console[-300:])


def restarted_cuts(brasswick, run, cwd, numbers=None):
    """The cuts of a RecordedRun (at power_cuts() by default), each after a
    start of the board on its image, which finishes what the cut left
    pending, and fsck.fat -n of the drive (lost clusters at most): (N, the
    image's path, the console up to the cut) for each."""
    image = os.path.join(cwd, "flash.bin")
    for n in numbers or power_cuts():
        if n > len(run.changes):
            return
        console = run.write_cut(n, image)
        restart = run_board(brasswick, image, ["--port-resets=1"], cwd=cwd)
        assert restart.exit_code == 0, "power cut at change %d: the next start: %s" % (n, restart.stderr)
        try:
            fsck_finds_only_lost_clusters(image)
        except AssertionError as e:
            raise AssertionError("power cut at change %d: the drive: %s" % (n, e))
        yield n, image, console


def image_file_on_the_drive(bk_flash, image, path, cwd, name, context):
    """The FAT image that the drive file `path` holds, copied to cwd/name
    and checked by fsck.fat -n (lost clusters at most): its host path."""
    inner = os.path.join(cwd, name)
    with open(inner, "wb") as f:
        f.write(drive_get(bk_flash, image, path) or b"")
    try:
        fsck_finds_only_lost_clusters(inner)
    except AssertionError as e:
        raise AssertionError("%s: the image %s on the drive: %s" % (context, path, e))
    return inner


class FatVolume:
    """A FAT12/16 volume read in this process, for the sweeps that read
    every cut's files: a start of a process per file costs more than the
    check.  Each state it reads is one fsck.fat -n has checked, and each
    sweep holds it to mtools (or bk-flash) once."""

    DIR = "(a folder)"

    def __init__(self, image):
        self.d = bytes(image)
        bps, self.spc, res, nfats, self.rootent, total, _media, fatsz = struct.unpack_from("<HBHBHHBH", self.d, 11)
        total = total or struct.unpack_from("<I", self.d, 32)[0]
        if bps not in (512, 1024, 2048, 4096) or not self.spc or not nfats or not fatsz:
            raise AssertionError("not a FAT volume")
        self.bps = bps
        self.cluster_bytes = bps * self.spc
        self.fat = self.d[res * bps:(res + fatsz) * bps]
        self.root = (res + nfats * fatsz) * bps
        self.data = self.root + (self.rootent * 32 + bps - 1) // bps * bps
        self.clusters = (total * bps - self.data) // self.cluster_bytes
        self.fat16 = self.clusters >= 4085

    def entry(self, c):
        if self.fat16:
            return struct.unpack_from("<H", self.fat, c * 2)[0]
        o = c * 3 // 2
        v = self.fat[o] | self.fat[o + 1] << 8
        return v >> 4 if c & 1 else v & 0xFFF

    def chain(self, c):
        end = 0xFFF8 if self.fat16 else 0xFF8
        out = []
        while c < end:
            if not 2 <= c < self.clusters + 2 or len(out) > self.clusters:
                raise AssertionError("a cluster chain runs to %d" % c)
            out.append(c)
            c = self.entry(c)
        return out

    def offset(self, c):
        return self.data + (c - 2) * self.cluster_bytes

    def _body(self, cluster):
        return b"".join(self.d[self.offset(c):self.offset(c) + self.cluster_bytes] for c in self.chain(cluster))

    def entries(self, cluster):
        """(name, is a folder, first cluster, size) of each entry of a
        folder (cluster 0: the root), "." and ".." left out."""
        body = self.d[self.root:self.data] if cluster == 0 else self._body(cluster)
        found, lfn = [], []
        for at in range(0, len(body) - 31, 32):
            e = body[at:at + 32]
            if e[0] == 0:
                break
            if e[0] == 0xE5:
                lfn = []
            elif e[11] == 0x0F:
                lfn.insert(0, (e[1:11] + e[14:26] + e[28:32]).decode("utf-16-le", "replace").split("\0")[0])
            elif e[11] & 0x08:
                lfn = []
            else:
                base = e[0:8].decode("latin-1").rstrip()
                ext = e[8:11].decode("latin-1").rstrip()
                base = ("\xe5" + base[1:]) if e[0] == 0x05 else base
                base, ext = (base.lower() if e[12] & 0x08 else base), (ext.lower() if e[12] & 0x10 else ext)
                name = "".join(lfn) or (base + "." + ext if ext else base)
                lfn = []
                if name not in (".", ".."):
                    found.append((name, bool(e[11] & 0x10), struct.unpack_from("<H", e, 26)[0],
                                  struct.unpack_from("<I", e, 28)[0]))
        return found

    def _file(self, first, size):
        data = self._body(first) if first else b""
        if len(data) < size:
            raise AssertionError("a file of %d bytes has a chain of %d" % (size, len(data)))
        return data[:size]

    def read(self, path):
        """The bytes of the file at `path` (None when it is not there)."""
        cluster, folder = 0, True
        for part in path.strip("/").split("/"):
            match = [e for e in self.entries(cluster) if folder and e[0].lower() == part.lower()] if part else []
            if not match:
                return None
            _, folder, cluster, size = match[0]
        return None if folder else self._file(cluster, size)

    def tree(self):
        """Every folder and file: {path: DIR or the file's bytes}."""
        out = {}
        pending = [("", 0)]
        while pending:
            top, cluster = pending.pop()
            for name, folder, first, size in self.entries(cluster):
                path = top + "/" + name
                if folder:
                    out[path] = self.DIR
                    pending.append((path, first))
                else:
                    out[path] = self._file(first, size)
        return out


def fat_image_file(image, path, host, context):
    """Copies the FAT image that the file `path` of the FAT volume `image`
    (bytes) holds to `host` and has fsck.fat -n check it (lost clusters at
    most); its bytes."""
    data = FatVolume(image).read(path) or b""
    with open(host, "wb") as f:
        f.write(data)
    try:
        fsck_finds_only_lost_clusters(host)
    except AssertionError as e:
        raise AssertionError("%s: the image %s: %s" % (context, path, e))
    return data


def fat_file(fat, path):
    """A file of a FAT image as mtools reads it (b"" when it is missing)."""
    got = subprocess.run(["mtype", "-i", fat, "::" + path], capture_output=True,
                         env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else b""


def sweep_nested_file(args, tmp, base, board_args, name, data, cuts=None):
    """Cuts a run from the image `base` (bytes) whose drive file /img.bin is
    a FAT image that the program writes data.txt on: at every change (every
    sweep_stride()-th outside the full run), each cut followed by a start of
    the board.  The drive and the image pass fsck.fat -n (lost clusters at
    most) and the file holds a prefix of `data`; the uncut run leaves it
    whole.  `cuts`: the changes to cut at, when not all those.  The image
    and its file are read by bk-flash and mtools without a cut and by
    FatVolume after each.  The RecordedRun."""
    run = RecordedRun(args.brasswick, base, board_args, tmp)
    assert run.exit_code == 0, "%s: the uncut run: status %d:\n%s" % (name, run.exit_code, run.stderr[-2000:])
    run.check_a_cut()
    whole = os.path.join(tmp, "flash.bin")
    with open(whole, "wb") as f:
        f.write(run.final)
    fsck_finds_only_lost_clusters(whole)
    inner = image_file_on_the_drive(args.bk_flash, whole, "/img.bin", tmp, "inner.img", name)
    got = fat_file(inner, "data.txt")
    assert got == data, "%s, no cut: the file holds %d of %d bytes" % (name, len(got), len(data))
    with open(inner, "rb") as f:
        assert FatVolume(f.read()).read("data.txt") == got, "%s, no cut: the harness reads another file" % name
    count = 0
    for n, image, _ in restarted_cuts(args.brasswick, run, tmp, cuts):
        context = "%s, power cut at change %d" % (name, n)
        with open(image, "rb") as f:
            inner = fat_image_file(f.read(), "/img.bin", os.path.join(tmp, "inner.img"), context)
        got = FatVolume(inner).read("data.txt") or b""
        assert data.startswith(got), "%s: the file holds %r" % (context, got[:40])
        count += 1
    print("%s: %d changes, %d cut" % (name, len(run.changes), count))
    return run


def script_args(**numbers):
    """The arguments of a scripted board test: --brasswick EXE --bk-flash EXE,
    an optional --NAME N for each NAME=default given (--seed, --kills), and
    --row K/N, the row of its table of cases this run takes (see rows())."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    ap.add_argument("--row", type=parse_row, default=(1, 1), help="K/N: run the K-th of N rows of the cases")
    for name, default in numbers.items():
        ap.add_argument("--" + name, type=int, default=default)
    return ap.parse_args()


def parse_row(text):
    row, _, rows = text.partition("/")
    row, rows = int(row), int(rows)
    if not 1 <= row <= rows:
        raise argparse.ArgumentTypeError("a row K/N has 1 <= K <= N")
    return row, rows


def rows(args, cases):
    """The cases of the row args.row names: a long table split into N rows
    runs as N CTest tests side by side, each case in exactly one of them."""
    row, count = args.row
    if count > len(cases):
        raise SystemExit("row %d/%d: the table has only %d cases" % (row, count, len(cases)))
    return [case for i, case in enumerate(cases) if i % count == row - 1]


def run_table(args, cases, run_case, label):
    """Runs run_case(tmp, number, case) for each case of args.row's row in
    one temporary folder, printing label(case) with "ok" or "FAILED" per
    case (run_case answers None or the failure), then every failure; the
    script's exit status."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        for number, case in enumerate(rows(args, cases)):
            failure = run_case(tmp, number, case)
            print("%s %s" % (label(case), "ok" if failure is None else "FAILED"), flush=True)
            if failure is not None:
                failures.append(failure)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


# Runs a command with no inotify instance to be had (a board without a file
# watch), in a user namespace of its own (the limit is the namespace's, so
# nothing else on the host loses its watches).
WITHOUT_WATCH = ["unshare", "-Ur", "sh", "-c", 'echo 0 > /proc/sys/user/max_inotify_instances && exec "$0" "$@"']


def watch_can_be_taken_away():
    probe = subprocess.run(WITHOUT_WATCH + ["true"], capture_output=True)
    return probe.returncode == 0


def kill_board(proc):
    """Ends a board process started by a scripted test, if still running."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def signal_pending(pid, signo):
    """Whether `signo`, sent to the process, still waits to be taken (its
    signal thread takes the ending signals as they come)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return False  # gone: taken
    return bool(int(fields.get("ShdPnd", "0"), 16) & (1 << (signo - 1)))


def send_until_taken(proc, signo, name, cpu=CPU_SECONDS):
    """Sends `signo` to the board and waits until the board has taken it: a
    loaded machine may run the board long after the signal was sent, and
    what the test does next must land after it."""
    proc.send_signal(signo)
    wait_for(proc, lambda: not signal_pending(proc.pid, signo), name,
             "the board taking %s" % signal.Signals(signo).name, cpu)


def waits_to_write_a_pipe(pid):
    """Whether a thread of the process waits in a write to a full pipe or
    FIFO (the kernel's wait channel says so)."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return False  # gone
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                if "pipe_write" in f.read():
                    return True
        except OSError:
            pass  # the thread ended
    return False


def pipe_filled(fd):
    """Whether the pipe or FIFO read by `fd` holds as much as it can: its
    writer's next write waits for room.  All but an eighth: each write of a
    line or two goes whole into one page, leaving the rest of the page
    empty (the console's lines fill a pipe of 64 KiB to about 60 KiB)."""
    size = fcntl.fcntl(fd, 1032)  # F_GETPIPE_SZ
    buf = bytearray(4)
    fcntl.ioctl(fd, termios.FIONREAD, buf)
    return int.from_bytes(buf, "little") >= size - size // 8


def start_console_board(brasswick, image, cwd, args=()):
    """Starts the board unpaced with the console on pipes, for a test that
    reads the console itself and then ends the board from outside."""
    cmd = [os.path.abspath(brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", *args]
    return subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                            env=ENV)


def start_pty_board(brasswick, image, cwd, args=(), prefix=()):
    """Starts the board unpaced with the console on its pseudo-terminal
    (run through the command `prefix` when given); the board and the
    terminal's path (from its first line of output)."""
    cmd = [*prefix, os.path.abspath(brasswick), "-flash=" + image, "-no-rt", *args]
    # Unbuffered: the first line is read byte by byte, so that no later
    # bytes wait in a buffer that communicate(), reading the descriptor,
    # would never see.
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                            env=ENV, bufsize=0)
    line = proc.stdout.readline().decode()
    path = re.match(r"console on (\S+)", line)
    if path is None:
        kill_board(proc)
        raise HarnessError("no console path: %r" % line)
    return proc, path.group(1)


def ends_with(proc, name, status, signo=None, cpu=CPU_SECONDS):
    """Waits for the end of a board started by a scripted test whose end
    was asked for (or sends it `signo` first): the board must end, with
    `status` (None: any), bounded by what its clean-up does (run_bound), not by wall
    time.  Its (stdout, stderr) after that point."""
    try:
        if signo is not None:
            proc.send_signal(signo)
        if proc.stdin is not None:
            try:
                proc.stdin.close()  # as communicate() does: the board sees its console end
            except BrokenPipeError:
                pass  # the board closed it first
        for stream in ("stdout", "stderr"):
            if getattr(proc, stream) is not None and getattr(proc, stream).closed:
                setattr(proc, stream, None)  # closed by the test: nothing more to read there
        try:
            out, err = run_bound.finish(proc, "the board's end", cpu)
        except run_bound.Exceeded as e:
            raise AssertionError("%s: the board ran on after its end was asked for: %s\n%s" % (
                name, e, e.stderr[-1000:].decode(errors="replace")))
    finally:
        kill_board(proc)
    assert status in (None, proc.returncode), "%s: exit status %d, expected %d:\n%s" % (
        name, proc.returncode, status, (err or b"")[-1000:].decode(errors="replace"))
    return out or b"", err or b""


def sigterm_ends_cleanly(proc, name, cpu=CPU_SECONDS):
    """Sends SIGTERM to a board started by a scripted test and waits for its
    end: the clean end's status 143.  The console after the signal."""
    return ends_with(proc, name, 128 + signal.SIGTERM, signal.SIGTERM, cpu)[0]


def end_status(proc, name):
    """Waits for the end, asked for already, of a board whose output the
    caller reads (or does not), for as long as its clean-up computes or
    writes, not for a wall time: its exit status."""
    wait_for(proc, lambda: proc.poll() is not None, name, "the board's end")
    return proc.returncode


def run_to_end(cmd, what="the board", cpu=CPU_SECONDS, **kw):
    """subprocess.run(cmd, **kw) of a board (or of a command that runs one)
    to its end, bounded by run_bound instead of a time-out; Exceeded names
    `what`."""
    return run_bound.run(cmd, what, cpu, **kw)


def read_console_until(proc, marker, name, cpu=CPU_SECONDS, fd=None, console=b""):
    """Reads the board's console (proc.stdout, or `fd`: its terminal or a
    socket) until `marker` (or any of a tuple of markers, or a callable
    given the console) has appeared, or with `marker` None until the
    console or the board ends; the console so far (`console`: read before).
    Waits as long as the board (the tree under proc) computes or writes:
    fails naming `name`, what was awaited and the console's last bytes when
    the board ends, or runs past its bound (run_bound) first, and then ends
    the board."""
    try:
        return _read_console_until(proc, marker, name, cpu, fd, console)
    except AssertionError:
        kill_board(proc)
        raise


def _read_console_until(proc, marker, name, cpu, fd, console):
    if marker is None:
        seen = lambda data: False  # noqa: E731
    elif callable(marker):
        seen = marker
    else:
        markers = marker if isinstance(marker, tuple) else (marker,)
        seen = lambda data: any(m in data for m in markers)  # noqa: E731
    awaited = "the console's end" if marker is None else "what it awaits" if callable(marker) else repr(marker)
    fd = proc.stdout.fileno() if fd is None else fd
    console = bytes(console)
    bound = run_bound.Bound(proc.pid, "the board", cpu)
    while not seen(console):
        ready, _, _ = select.select([fd], [], [], run_bound.EVERY)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # a terminal whose board has ended
                chunk = b""
            if not chunk and marker is None:
                return console
            assert chunk, "%s: the board ended before %s:\n%r" % (name, awaited, console[-500:])
            console += chunk
            if seen(console):
                break  # before the bound's reading: the caller may race the program
        elif proc.poll() is not None:
            if select.select([fd], [], [], 0)[0]:
                continue  # what it wrote just before its end is still to read
            if marker is None:
                return console
            raise AssertionError("%s: the board ended (%d) before %s:\n%r" % (
                name, proc.returncode, awaited, console[-500:]))
        try:
            bound.check(len(chunk) if ready else 0)
        except run_bound.Exceeded as e:
            raise AssertionError("%s: never saw %s: %s:\n%r" % (name, awaited, e, console[-500:]))
    return console


class StreamReader:
    """Reads `fd` (a pipe, a terminal or a socket) on a thread of its own
    into `data`, a bytearray that grows in place, handing each chunk to
    on_chunk(data, chunk) (true: stop reading) under `lock`, until its
    end; not while `held` is set (a reader that stopped reading).  The
    thread starts before the constructor returns, so on_chunk is given all
    it needs.  What fails on the thread is raised at the next look, not
    left as a reader that silently stopped.

    settle() takes what the stream holds at that moment: once the board
    has ended, all it wrote, whether or not the thread has run since, and
    without waiting for an end of file that a process left holding the
    stream's other end would never send."""

    def __init__(self, fd, on_chunk=None):
        self.fd, self.on_chunk = fd, on_chunk
        self.data = bytearray()
        self.lock = threading.Lock()
        self.done = False  # the stream's end, or on_chunk's stop: fd is not read again
        self.failed = None
        self.stopped, self.held = threading.Event(), threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            self._read()
        except BaseException as e:
            with self.lock:
                self.failed, self.done = e, True

    def _read(self):
        while not self.stopped.is_set():
            if self.held.is_set():
                self.stopped.wait(0.05)
            elif select.select([self.fd], [], [], 0.1)[0]:
                with self.lock:
                    # Looked at again under the lock: settle() may have
                    # taken the bytes, and a read must never wait holding it.
                    if not self.done and select.select([self.fd], [], [], 0)[0]:
                        self._take(65536)
                    if self.done:
                        return

    def _take(self, size):
        try:
            chunk = os.read(self.fd, size)
        except OSError:  # a terminal whose other side has gone
            chunk = b""
        if not chunk:
            self.done = True
            return 0
        self.data += chunk
        if self.on_chunk is not None and self.on_chunk(self.data, chunk):
            self.done = True
        return len(chunk)

    # More than a terminal holds on its way to the reader (its line buffer
    # and the kernel worker's): what settle() may take past its first count.
    IN_FLIGHT = 64 << 10

    def settle(self):
        """Takes what the stream holds now, and its end when it has come.
        A terminal passes written bytes to its reading side on a kernel
        worker, so its count lags behind the writer: it is read again
        after each look, and a look that finds nothing waits for that
        worker.  Bounded by the first count, so that a writer that goes on
        cannot keep this from returning."""
        with self.lock:
            if self.failed is not None:
                raise HarnessError("the reader of a board's output failed: %r" % self.failed) from self.failed
            if self.done or self.held.is_set():
                return
            left = self._count() + self.IN_FLIGHT
            while left > 0 and not self.done and select.select([self.fd], [], [], 0)[0]:
                # Readable with nothing counted: the end, read as such.
                left -= self._take(min(max(self._count(), 1), left, 65536))

    def _count(self):
        buf = bytearray(4)
        fcntl.ioctl(self.fd, termios.FIONREAD, buf)
        return int.from_bytes(buf, sys.byteorder)

    def taken(self):
        """A copy of all taken up to this moment (settled): unlike `data`,
        it cannot grow while the caller searches it."""
        self.settle()
        with self.lock:
            return bytes(self.data)

    def stop(self):
        """Takes what the stream holds and stops reading it."""
        self.settle()
        self.stopped.set()
        self.thread.join()
        self.done = True  # the caller may close fd now


def wait_for(proc, condition, name, awaited, cpu=CPU_SECONDS, every=0.05, shown=None, settle=None):
    """Polls condition() every `every` s until it holds, as long as the
    board (the tree under proc) computes or writes: a state the board
    reaches later on a loaded machine, never a wall-time limit.  Fails
    naming `name` and `awaited` (and shown(), when given: the console's
    last bytes, say) when the board ends first or runs past its bound, and
    then ends the board.  `settle`, when given, is called once the board
    has ended, before the last look, and once more when the board ended
    while the condition came to hold: the caller's readers taking what the
    board wrote before its end (a StreamReader's settle)."""
    bound = run_bound.Bound(proc.pid, "the board", cpu)
    while True:
        # Looked at after the board's state: a board that reaches the state
        # and ends between the two looks has reached it.
        ended = proc.poll() is not None
        if ended and settle is not None:
            settle()
        if condition():
            # A condition that holds because the board ended leaves its
            # caller to read what the board wrote last.
            if not ended and settle is not None and proc.poll() is not None:
                settle()
            return
        try:
            if ended:
                raise run_bound.Exceeded("the board ended (%d)" % proc.returncode)
            bound.check()
        except run_bound.Exceeded as e:
            kill_board(proc)
            raise AssertionError("%s: %s never happened: %s%s" % (
                name, awaited, e, "" if shown is None else ":\n%s" % (shown(),)))
        time.sleep(every)


def run_board(brasswick, image, args=(), sends=(), cpu=CPU_SECONDS, cwd=None, on_stderr=None):
    """Starts the board unpaced with the console on standard input and
    output; sends each (text, bytes) pair's bytes once its text has appeared
    after the previous match.  The run is bounded by run_bound (`cpu`
    processor seconds), never by its wall time.  `on_stderr`, when given, is called with the
    whole standard error so far each time more arrives (the simulator names
    the board UART's pseudo-terminal there).  Returns a BoardRun."""
    # Tests never open the display's window.
    cmd = [os.path.abspath(brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless"] + list(args)
    if not any("port-resets" in a or "stop_at" in a for a in args):
        cmd.append("--port-resets=2")
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=cwd, env=ENV)
    # Both grow in place: appending to bytes would copy all read so far.
    console = bytearray()
    stderr = bytearray()
    pending = list(sends)
    searched = 0
    bound = run_bound.Bound(proc.pid, "the board", cpu, new=True)
    streams = {proc.stdout.fileno(): "out", proc.stderr.fileno(): "err"}
    while streams:
        ready, _, _ = select.select(list(streams), [], [], run_bound.EVERY)
        wrote = 0
        for fd in ready:
            chunk = os.read(fd, 65536)
            wrote += len(chunk)
            if not chunk:
                del streams[fd]
            elif streams[fd] == "out":
                console += chunk
            else:
                stderr += chunk
                if on_stderr is not None:
                    on_stderr(stderr)
        while pending:
            text, data = pending[0]
            plain = TITLE.sub(b"", console)
            at = plain.find(text, searched)
            if at < 0:
                break
            searched = at + len(text)
            pending.pop(0)
            try:
                proc.stdin.write(data)
                proc.stdin.flush()
            except BrokenPipeError:
                pass
        # After the sends: the bound's reading of /proc must not delay input
        # that a program races against.
        try:
            bound.check(wrote)
        except run_bound.Exceeded as e:
            run_bound.kill_tree(proc)
            raise HarnessError("%s; the console's last bytes:\n%r" % (e, console[-2000:]))
    proc.wait()
    if pending:
        raise HarnessError("never saw %r in the console; its last bytes:\n%r" % (pending[0][0], console[-2000:]))
    return BoardRun(bytes(console), stderr.decode("utf-8", "replace"), proc.returncode)


class BoardTest:
    """A file-pair test read from its .py file."""

    def __init__(self, path):
        self.path = path
        self.files = {}
        self.args = []
        self.fresh = False
        self.delete = []
        self.runs = 1
        self.sends = []
        self.retained = None
        self.show_retained = False
        self.show_files = []
        self.fsck = False
        self.input_trace = []
        self.libs = {}
        self.show_tracks = []
        self.stderr_has = []
        self.exit_code = 0
        self.keep_title = False
        self.cpu = CPU_SECONDS
        self.peers = []
        self.pki_files = []
        self.sd_card_kib = None
        self.sd_card_blank = False
        self.sd_fsck = False
        self.sd_show = []
        self._parse()

    def _parse(self):
        with open(self.path, "rb") as f:
            lines = f.read().splitlines(keepends=True)
        sections = [["/code.py", []]]
        for line in lines:
            m = re.match(rb"#\s*board:\s*(\S+)\s*(.*?)\s*$", line)
            if not m:
                sections[-1][1].append(line)
                continue
            key, value = m.group(1).decode(), m.group(2).decode()
            if key == "file":
                sections.append([value, []])
            else:
                self._directive(key, value)
                sections[-1][1].append(line)
        first_path, first_lines = sections[0]
        if any(l.strip() and not l.lstrip().startswith(b"#") for l in first_lines) or len(sections) == 1:
            self.files[first_path] = b"".join(first_lines)
        for path, body in sections[1:]:
            self.files[path] = b"".join(body)
        if self.fresh:
            self.files = {}
        self.files.update(self.libs)

    def _directive(self, key, value):
        if key == "args":
            self.args += shlex.split(value)
        elif key == "fresh":
            self.fresh = True
        elif key == "delete":
            self.delete.append(value)
        elif key == "runs":
            self.runs = int(value)
        elif key == "send-after":
            text, data = [ast.literal_eval(x) for x in shlex.split(value, posix=False)]
            self.sends.append((text.encode("latin-1"), data.encode("latin-1")))
        elif key == "retained":
            self.retained = struct.pack("<II", *[int(w, 0) for w in value.split()])
        elif key == "retained-bytes":
            self.retained = bytes.fromhex(value)
        elif key == "show-retained":
            self.show_retained = True
        elif key == "show-file":
            self.show_files.append(value)
        elif key == "fsck":
            self.fsck = True
        elif key == "lib":
            with open(os.path.join(HERE, "lib", value + ".py"), "rb") as f:
                self.libs["/lib/%s.py" % value] = f.read()
        elif key == "input-trace":
            self.input_trace.append(value)
        elif key == "show-track":
            self.show_tracks.append(value)
        elif key == "stderr-has":
            self.stderr_has.append(ast.literal_eval(value))
        elif key == "exit":
            self.exit_code = int(value)
        elif key == "keep-title":
            self.keep_title = True
        elif key == "cpu":
            self.cpu = float(value)
        elif key == "peer":
            self.peers.append(tuple(value.split()))
        elif key == "pki-file":
            self.pki_files.append(tuple(value.split()))
        elif key in ("sd-card", "sd-card-blank"):
            self.sd_card_kib = int(value)
            self.sd_card_blank = key == "sd-card-blank"
        elif key == "sd-fsck":
            self.sd_fsck = True
        elif key == "sd-show":
            self.sd_show.append(value)
        else:
            raise HarnessError("%s: unknown directive %r" % (self.path, key))

    def run(self, brasswick, bk_flash):
        """The transcript, after checking exit codes and standard error."""
        import peers
        started = [(name, peers.Peer(kind)) for kind, name in self.peers]
        try:
            return self._run(brasswick, bk_flash, started)
        finally:
            for _, peer in started:
                peer.stop()

    def _run(self, brasswick, bk_flash, started):
        files = dict(self.files)
        if self.pki_files or any("{pki}" in a for a in self.args):
            import test_pki
            for path, name in self.pki_files:
                with open(os.path.join(test_pki.pki_dir(), name), "rb") as f:
                    files[path] = f.read()
            self.args = [a.replace("{pki}", test_pki.pki_dir()) for a in self.args]
        for name, peer in started:
            word = re.compile(rb"\b" + re.escape(name.encode()) + rb"\b")
            files = {path: word.sub(str(peer.port).encode(), data) for path, data in files.items()}
        with tempfile.TemporaryDirectory(prefix="board-") as tmp:
            image = os.path.join(tmp, "flash.bin")
            make_image(bk_flash, image, files, self.fresh, self.delete)
            args = list(self.args)
            retained = os.path.join(tmp, "retained.bin")
            if self.retained is not None:
                with open(retained, "wb") as f:
                    f.write(self.retained)
            if self.retained is not None or self.show_retained:
                args.append("--retained-memory=" + retained)
            if self.input_trace:
                replay = os.path.join(tmp, "input.pftrace")
                with open(replay, "wb") as f:
                    f.write(inputtrace.build("\n".join(self.input_trace)))
                args.append("--input-trace=" + replay)
            trace = os.path.join(tmp, "trace.pftrace")
            if self.show_tracks:
                args.append("--trace-file=" + trace)
            card = os.path.join(tmp, "sd.img")
            if self.sd_card_kib is not None and self.sd_card_blank:
                with open(card, "wb") as f:
                    f.truncate(self.sd_card_kib << 10)
                args.append("--sd-card=" + card)
            elif self.sd_card_kib is not None:
                subprocess.run(["mkfs.fat", "-C", card, str(self.sd_card_kib)], check=True, capture_output=True)
                args.append("--sd-card=" + card)
            transcript = b""
            stderr = ""
            for _ in range(self.runs):
                result = run_board(brasswick, image, args, self.sends, self.cpu, cwd=tmp)
                transcript += result.transcript(self.keep_title)
                stderr += result.stderr
                if result.exit_code != self.exit_code:
                    raise HarnessError("exit status %d, expected %d; stderr:\n%s" %
                                       (result.exit_code, self.exit_code, result.stderr))
            for text in self.stderr_has:
                if text not in stderr:
                    raise HarnessError("standard error lacks %r:\n%s" % (text, stderr))
            if self.fsck:
                proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
                if proc.returncode != 0:
                    raise HarnessError("fsck.fat -n found errors:\n" + proc.stdout + proc.stderr)
            if self.sd_fsck:
                proc = subprocess.run(["fsck.fat", "-n", card], capture_output=True, text=True)
                if proc.returncode != 0:
                    raise HarnessError("fsck.fat -n found errors on the card:\n" + proc.stdout + proc.stderr)
            for path in self.sd_show:
                proc = subprocess.run(["mtype", "-i", card, "::" + path], capture_output=True,
                                      env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
                transcript += b"--- sd:%s ---\n" % path.encode()
                transcript += proc.stdout if proc.returncode == 0 else b"(missing)\n"
            for path in self.show_files:
                data = drive_get(bk_flash, image, path)
                transcript += b"--- %s ---\n" % path.encode()
                transcript += UID.sub(b"UID:<UID>", data) if data is not None else b"(missing)\n"
            if self.show_retained:
                with open(retained, "rb") as f:
                    words = struct.unpack("<II", f.read(8).ljust(8, b"\0"))
                transcript += b"--- retained ---\n%08X %d\n" % words
            if self.show_tracks:
                with open(trace, "rb") as f:
                    tracks = trace_tracks(f.read())
                for name in self.show_tracks:
                    transcript += b"--- track %s ---\n" % name.encode()
                    transcript += "".join(line + "\n" for line in tracks.get(name, ["(missing)"])).encode()
            return transcript


def trace_tracks(data):
    """Track name or path -> lines: counter values, or slices as "+START
    DURATION NAME" (nanoseconds, START from the track's first slice)."""
    packets = parse_text(decode(data)).get("packet", [])
    names, values, slices = {}, {}, {}
    for packet in packets:
        time = int(packet.get("timestamp", ["0"])[0])
        for desc in packet.get("track_descriptor", []):
            if "name" in desc:
                parent = names.get(desc.get("parent_uuid", [""])[0])
                name = desc["name"][0]
                names[desc["uuid"][0]] = parent + "/" + name if parent else name
        for event in packet.get("track_event", []):
            uuid = event.get("track_uuid", [""])[0]
            kind = event.get("type", [""])[0]
            if kind == "TYPE_COUNTER":
                values.setdefault(uuid, []).append(event["counter_value"][0])
            elif kind == "TYPE_SLICE_BEGIN" and "name" in event:
                slices.setdefault(uuid, []).append([time, None, event["name"][0]])
            elif kind == "TYPE_SLICE_END" and slices.get(uuid) and slices[uuid][-1][1] is None:
                slices[uuid][-1][1] = time - slices[uuid][-1][0]
    tracks = {}
    for uuid, path in names.items():
        lines = values.get(uuid)
        if uuid in slices:
            first = slices[uuid][0][0]
            lines = ["+%d %s %s" % (start - first, duration, text) for start, duration, text in slices[uuid]]
        if lines is not None:
            # A track is named by its own name or by its path below the tree's top ("uart/TX").
            parts = path.split("/")
            for i in range(len(parts)):
                tracks["/".join(parts[i:])] = lines
    return tracks


def show_difference(expected, got):
    exp_lines = expected.splitlines(keepends=True)
    got_lines = got.splitlines(keepends=True)
    for i in range(max(len(exp_lines), len(got_lines))):
        e = exp_lines[i] if i < len(exp_lines) else None
        g = got_lines[i] if i < len(got_lines) else None
        if e != g:
            print("first difference at line %d:\n  expected %r\n  got      %r" % (i + 1, e, g))
            break
    print("whole transcript:\n" + "".join("  %r\n" % l for l in got_lines))


def main():
    ap = argparse.ArgumentParser(description="Runs a board test file pair.")
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    ap.add_argument("--update", action="store_true", help="write the transcript into the .exp file")
    ap.add_argument("test")
    args = ap.parse_args()
    expected_path = os.path.splitext(args.test)[0] + ".exp"
    try:
        got = BoardTest(args.test).run(args.brasswick, args.bk_flash)
    except (HarnessError, subprocess.CalledProcessError) as e:
        print("FAIL: %s" % e)
        return 1
    if args.update:
        with open(expected_path, "wb") as f:
            f.write(got)
        return 0
    with open(expected_path, "rb") as f:
        expected = f.read()
    if got != expected:
        print("FAIL: the transcript differs from %s" % expected_path)
        show_difference(expected, got)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
