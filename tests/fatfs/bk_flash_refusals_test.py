#!/usr/bin/env python3
"""bk-flash refuses what is not a flash image, for every command, and never
writes a command's output over its own image:

- every command given a text file, an empty file, a folder, a FIFO and a
  socket as the image: one line naming it, status 1, the file as it was and
  nothing made (a FIFO is never waited on); but `mkfs` of an empty file,
  which holds nothing to lose, makes it an image;
- `get` and `export-volume` given the image itself as their output, by the
  same path, `./`, a symbolic link, a hard link and as standard output
  opened for appending: one line, status 1, the image byte for byte as it
  was;
- `get` and `export-volume` given as their output a file a running board
  holds (its SD card image, held as the board holds it: an exclusive lock),
  by name and as standard output opened for appending: one line, status 1,
  the file byte for byte as it was;
- `mkfs` of a path where no file is still makes a new image.

usage: bk_flash_refusals_test.py BK_FLASH
"""
import fcntl
import hashlib
import os
import socket
import stat
import subprocess
import sys
import tempfile

BK_FLASH = sys.argv[1]
ENV = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC", SOURCE_DATE_EPOCH="1704110400")
COMMANDS = (["mkfs"], ["ls"], ["put", "HOST", "/x.txt"], ["get", "/code.py", "OUT"], ["mkdir", "/d"],
            ["rm", "/code.py"], ["info"], ["export-volume", "OUT"])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def bk(tmp, *args):
    return subprocess.run([BK_FLASH] + list(args), env=ENV, capture_output=True, cwd=tmp, timeout=30)


def state(path):
    """What a test must find unchanged: the kind, and a regular file's bytes."""
    st = os.lstat(path)
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            return ("file", hashlib.sha256(f.read()).hexdigest())
    return (stat.S_IFMT(st.st_mode), None)


def make_socket(path):
    socket.socket(socket.AF_UNIX).bind(path)


def non_images(tmp):
    host = os.path.join(tmp, "host.txt")
    with open(host, "w") as f:
        f.write("put me\n")
    kinds = (
        ("a text file", "notes.txt", lambda p: open(p, "w").write("my notes, 18 bytes"),
         "{p}: not a flash image (18 bytes, expected 2097152); nothing was changed"),
        ("an empty file", "empty.bin", lambda p: open(p, "w").close(),
         "{p}: not a flash image (0 bytes, expected 2097152); nothing was changed"),
        ("a folder", "folder", os.mkdir, "{p}: a folder, not a flash image; nothing was changed"),
        ("a FIFO", "pipe", os.mkfifo, "{p}: a FIFO, not a flash image; nothing was changed"),
        ("a socket", "sock", make_socket, "{p}: a socket, not a flash image; nothing was changed"),
    )
    for what, name, make, line in kinds:
        path = os.path.join(tmp, name)
        make(path)
        for command in COMMANDS:
            if name == "empty.bin" and command == ["mkfs"]:
                continue
            args = [a.replace("HOST", host).replace("OUT", os.path.join(tmp, "out")) for a in command]
            case = "bk-flash %s %s (%s)" % (name, " ".join(command), what)
            listing = sorted(os.listdir(tmp))
            before = state(path)
            p = bk(tmp, path, *args)
            err = p.stderr.decode().splitlines()
            check(p.returncode == 1, "%s: status %d" % (case, p.returncode))
            check(err == ["bk-flash: " + line.format(p=path)], "%s: standard error %r" % (case, err))
            check(state(path) == before, "%s: the file changed" % case)
            check(sorted(os.listdir(tmp)) == listing, "%s: files made: %s" % (case, sorted(os.listdir(tmp))))
    empty = os.path.join(tmp, "empty.bin")
    listing = sorted(os.listdir(tmp))
    p = bk(tmp, empty, "mkfs")
    check(p.returncode == 0 and os.path.getsize(empty) == 2097152, "mkfs of an empty file: %r" % p.stderr)
    check(sorted(os.listdir(tmp)) == listing, "mkfs of an empty file: files made: %s" % sorted(os.listdir(tmp)))
    check(b"code.py" in bk(tmp, empty, "ls").stdout, "mkfs of an empty file: no drive on it")


def own_image_as_output(tmp):
    image = os.path.join(tmp, "flash.bin")
    check(bk(tmp, image, "mkfs").returncode == 0, "mkfs of a new path")
    os.symlink("flash.bin", os.path.join(tmp, "link.bin"))
    os.link(image, os.path.join(tmp, "hard.bin"))
    before = state(image)
    for command in (["get", "/code.py"], ["export-volume"]):
        for way, out in (("same path", image), ("./", "./flash.bin"), ("symbolic link", "link.bin"),
                         ("hard link", "hard.bin")):
            for given in (image, "link.bin"):
                case = "bk-flash %s %s %s (%s)" % (given, " ".join(command), out, way)
                p = bk(tmp, given, *(command + [out]))
                err = p.stderr.decode().splitlines()
                check(p.returncode == 1, "%s: status %d" % (case, p.returncode))
                check(err == ["bk-flash: %s is the image %s itself; nothing was written" % (out, given)],
                      "%s: standard error %r" % (case, err))
                check(state(image) == before, "%s: the image changed" % case)
    for command in (["get", "/code.py", "-"], ["export-volume", "-"]):
        case = "bk-flash %s %s >> %s" % (image, " ".join(command), image)
        with open(image, "ab") as out:
            p = subprocess.run([BK_FLASH, image] + command, env=ENV, stdout=out, stderr=subprocess.PIPE, timeout=30)
        check(p.returncode == 1 and p.stderr.decode().splitlines() == [
            "bk-flash: standard output is the image %s itself; nothing was written" % image],
            "%s: status %d, %r" % (case, p.returncode, p.stderr))
        check(state(image) == before, "%s: the image changed" % case)
    p = bk(tmp, image, "get", "/code.py", "-")
    check(p.returncode == 0 and p.stdout == b'print("Hello World!")\n', "the image reads whole after the refusals")


def held_file_as_output(tmp):
    image = os.path.join(tmp, "flash.bin")
    card = os.path.join(tmp, "card.img")
    check(bk(tmp, image, "mkfs").returncode == 0, "mkfs of a new path")
    with open(card, "wb") as f:
        f.write(b"the card's sectors" * 1000)
    before = state(card)
    line = "bk-flash: %s is in use by a running board; nothing was written (end the board first)"
    with open(card, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        for command in (["get", "/code.py"], ["export-volume"]):
            case = "bk-flash %s %s %s (held)" % (image, " ".join(command), card)
            p = bk(tmp, image, *(command + [card]))
            check(p.returncode == 1 and p.stderr.decode().splitlines() == [line % card],
                  "%s: status %d, %r" % (case, p.returncode, p.stderr))
            check(state(card) == before, "%s: the held file changed" % case)
            case = "bk-flash %s %s - >> %s (held)" % (image, " ".join(command), card)
            with open(card, "ab") as out:
                p = subprocess.run([BK_FLASH, image] + command + ["-"], env=ENV, stdout=out, stderr=subprocess.PIPE,
                                   timeout=30)
            check(p.returncode == 1 and p.stderr.decode().splitlines() == [line % "standard output"],
                  "%s: status %d, %r" % (case, p.returncode, p.stderr))
            check(state(card) == before, "%s: the held file changed" % case)


with tempfile.TemporaryDirectory(prefix="bk-flash-held-output-") as tmp:
    held_file_as_output(tmp)
with tempfile.TemporaryDirectory(prefix="bk-flash-refusals-") as tmp:
    non_images(tmp)
with tempfile.TemporaryDirectory(prefix="bk-flash-own-output-") as tmp:
    own_image_as_output(tmp)

print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
