#!/usr/bin/env python3
"""bk-flash end to end: the flash image it makes holds the drive the board
makes on first start, checked with fsck.fat and mtools; files go in and out
through bk-flash and through mtools; errors leave the image as it was.

usage: bk_flash_test.py BK_FLASH
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

BK_FLASH = sys.argv[1]
FLASH_SIZE = 0x200000
DRIVE_BYTES = 4056 * 512
PARTITIONS_AFTER_DRIVE = 0x1FC000 - 4096   # scratch page, storage and nvm stay erased
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8", TZ="UTC", SOURCE_DATE_EPOCH="1704110400")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args, ok=True):
    p = subprocess.run(args, env=ENV, capture_output=True)
    if ok and p.returncode != 0:
        failures.append(f"{' '.join(args)} exited {p.returncode}: {p.stderr.decode(errors='replace')}")
        print("FAIL:", failures[-1])
    return p


def bk(*args, ok=True):
    return run(BK_FLASH, IMAGE, *args, ok=ok)


def mtools(tool, *args, ok=True):
    return run(tool, "-i", IMAGE, *args, ok=ok)


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as tmp:
    IMAGE = os.path.join(tmp, "flash.bin")

    # A new image: erased flash with the drive the board makes.
    bk("mkfs")
    image = slurp(IMAGE)
    check(len(image) == FLASH_SIZE, f"image is {len(image)} bytes, expected {FLASH_SIZE}")
    check(image[PARTITIONS_AFTER_DRIVE:] == b"\xff" * (FLASH_SIZE - PARTITIONS_AFTER_DRIVE),
          "flash after the drive's blocks is not erased")
    p = run("fsck.fat", "-n", IMAGE, ok=False)
    check(p.returncode == 0, "fsck.fat rejects the new drive: " + p.stdout.decode())
    p = mtools("mlabel", "-s", "::")
    check(b"Volume label is BRASSWICK" in p.stdout, "label: " + p.stdout.decode())
    expected_files = {
        "/code.py": b'print("Hello World!")\n',
        "/settings.toml": b"",
        "/sd/placeholder.txt": b"SD cards mounted at /sd will hide this file from Python.\n",
    }
    for path, content in expected_files.items():
        p = mtools("mtype", "::" + path)
        check(p.stdout == content, f"{path} holds {p.stdout!r}")
    listing = bk("ls").stdout.decode()
    for line in ["d          0 2024-01-01 12:00:00 sd", "-          0 2024-01-01 12:00:00 settings.toml",
                 "-         22 2024-01-01 12:00:00 code.py", "d          0 2024-01-01 12:00:00 lib"]:
        check(line in listing.splitlines(), f"ls lacks {line!r}:\n{listing}")
    check(bk("ls", "/lib").stdout == b"", "/lib is not empty")
    info = bk("info").stdout.decode()
    for line in ["label: BRASSWICK", "type: FAT12", "cluster bytes: 512", "clusters: 3979", "free clusters: 3975"]:
        check(line in info.splitlines(), f"info lacks {line!r}:\n{info}")

    # Files in and out through bk-flash, read back through mtools and the other way.
    big = random.Random(1).randbytes(300000)
    host_big = os.path.join(tmp, "big.bin")
    with open(host_big, "wb") as f:
        f.write(big)
    bk("mkdir", "/lib/Long Directory Name")
    bk("put", host_big, "/lib/Long Directory Name/big file.bin")
    out = os.path.join(tmp, "out.bin")
    bk("get", "/lib/Long Directory Name/big file.bin", out)
    check(slurp(out) == big, "bk-flash get returns other bytes than put")
    mtools("mcopy", "-n", "::/lib/Long Directory Name/big file.bin", out)
    check(slurp(out) == big, "mtools reads other bytes than bk-flash put")
    from_tools = os.path.join(tmp, "from tools.txt")
    with open(from_tools, "wb") as f:
        f.write(b"written by mtools\n" * 100)
    mtools("mcopy", from_tools, "::/lib/written by mtools.txt")
    p = bk("get", "/lib/written by mtools.txt", "-")
    check(p.stdout == b"written by mtools\n" * 100, "bk-flash reads other bytes than mtools wrote")
    p = run("sh", "-c", f"printf stdin | '{BK_FLASH}' '{IMAGE}' put - /from-stdin.txt")
    check(bk("get", "/from-stdin.txt", "-").stdout == b"stdin", "put from standard input")
    run("sh", "-c", f"printf '' | '{BK_FLASH}' '{IMAGE}' put - /empty.txt")
    check(bk("get", "/empty.txt", "-").stdout == b"", "an empty file out")
    p = run("fsck.fat", "-n", IMAGE, ok=False)
    check(p.returncode == 0, "fsck.fat rejects the drive after puts: " + p.stdout.decode())

    # Directories and removal.
    check(bk("mkdir", "/a/b", ok=False).returncode == 1, "mkdir under a missing directory succeeds")
    bk("mkdir", "/a")
    bk("mkdir", "/a/b")
    check(bk("rm", "/a", ok=False).returncode == 1, "rm of a non-empty directory succeeds")
    bk("rm", "/a/b")
    bk("rm", "/a")
    bk("rm", "/lib/Long Directory Name/big file.bin")
    # Left: the directory (1 cluster), the mtools file (4) and the stdin file (1).
    check("free clusters: 3969" in bk("info").stdout.decode(), "space is not returned after rm")

    # Failures leave the image untouched and say why.
    before = slurp(IMAGE)
    huge = os.path.join(tmp, "huge.bin")
    with open(huge, "wb") as f:
        f.write(b"x" * (DRIVE_BYTES + 1))
    p = bk("put", huge, "/huge.bin", ok=False)
    check(p.returncode == 1 and b"drive full" in p.stderr, "put of too much data: " + p.stderr.decode())
    p = bk("get", "/missing.txt", out, ok=False)
    check(p.returncode == 1 and b"/missing.txt: no such file" in p.stderr, "get of a missing file: " +
          p.stderr.decode())
    check(slurp(IMAGE) == before, "a failed command changed the image")
    p = run(BK_FLASH, host_big, "ls", ok=False)
    check(p.returncode == 1 and b"not a flash image" in p.stderr, "a file of the wrong size is taken as an image")
    check(run(BK_FLASH, IMAGE, "frobnicate", ok=False).returncode == 2, "an unknown command is accepted")

    # A board killed in the middle of a set of page rewrites: the set stands
    # in the journal's set log, announced, and the kill came while the first
    # of its pages was copied back from the scratch page, that page erased.
    # bk-flash finishes the set before it reads (in memory only) or writes.
    def journal_checksum(data):
        h = 2166136261
        for byte in data:
            h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
        return h

    before = bytearray(slurp(IMAGE))
    pending_text = b"written by a board that was killed\n"
    pending = os.path.join(tmp, "pending.txt")
    with open(pending, "wb") as f:
        f.write(pending_text)
    bk("put", pending, "/pending.txt")
    after = slurp(IMAGE)
    changed = [n for n in range(DRIVE_BYTES // 512) if before[n * 512:n * 512 + 512] != after[n * 512:n * 512 + 512]]
    check(1 < len(changed) <= 7 and len({n // 8 for n in changed}) > 1, f"the put changed blocks {changed}")
    scratch, storage = 0x1FC000 - 4096, 0x1FC000
    header = struct.pack("<II%dI" % len(changed), 0x534A4B42, len(changed), *changed).ljust(512, b"\0")
    set_log = header + b"".join(after[n * 512:n * 512 + 512] for n in changed)
    first = changed[0] // 8 * 4096
    killed = before
    killed[storage + 4096:storage + 4096 + len(set_log)] = set_log
    killed[scratch:scratch + 4096] = after[first:first + 4096]
    killed[storage:storage + 32] = (
        struct.pack("<4I", 0x534A4B42, len(changed), journal_checksum(set_log), 0xFFFFFFFF) +
        struct.pack("<4I", 0x314A4B42, first, journal_checksum(after[first:first + 4096]), 0xFFFFFFFF))
    killed[first:first + 4096] = b"\xff" * 4096
    with open(IMAGE, "wb") as f:
        f.write(killed)
    p = bk("get", "/pending.txt", "-")
    check(p.stdout == pending_text and b"finished a flash rewrite" in p.stderr,
          "a read of a drive with a pending rewrite: " + p.stderr.decode())
    check(slurp(IMAGE) == bytes(killed), "a read finished the pending rewrite in the image")
    bk("put", from_tools, "/after_kill.txt")
    check(b"finished" not in bk("ls").stderr, "a put left the rewrite pending")
    check(bk("get", "/pending.txt", "-").stdout == pending_text, "the killed board's file after a put")
    check(bk("get", "/after_kill.txt", "-").stdout == slurp(from_tools), "the file put after the kill")
    p = run("fsck.fat", "-n", IMAGE, ok=False)
    check(p.returncode == 0, "fsck.fat rejects the drive after the finished rewrite: " + p.stdout.decode())

    # The drive as a plain volume image.
    vol = os.path.join(tmp, "volume.img")
    bk("export-volume", vol)
    check(slurp(vol) == slurp(IMAGE)[:DRIVE_BYTES], "export-volume differs from the drive's blocks")
    p = run("fsck.fat", "-n", vol, ok=False)
    check(p.returncode == 0, "fsck.fat rejects the exported volume: " + p.stdout.decode())

print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
