#!/usr/bin/env python3
"""A FAT volume made by mkfs.fat, with a user's file on it, given to the board
as its flash image (-flash=) or its SD card (--sd-card=), over the geometries
mkfs.fat makes: sector sizes of 512 to 4096 bytes, FAT12, FAT16 and FAT32,
clusters of 1 to 128 sectors, one to four FATs, more reserved sectors.

Each is either used whole or refused unchanged:
- used: the program reads the user's file, writes, renames and removes
  files (a cluster's worth and more), and afterwards fsck.fat -n finds the
  volume clean and mtools reads both the user's file and the program's;
- refused: the board stops before the program runs, with status 1 and one
  line naming the file and the reason, the image byte for byte as it was;
  for a flash image every bk-flash command but mkfs gives the same reason,
  writes no output and changes nothing.

No drive is made where the image is not blank: a volume whose boot sector
was lost, a partitioned image (its table where the board reads a volume's
boot sector), someone's data of the flash's size are refused the same way.
So is a card that holds data but no volume (another file system, a volume
whose boot sector was zeroed, random bytes, a log far in), which the usual
mount-or-format program would format; a blank card is formatted by it.

The board reads 512-byte sectors, FAT32 from 65525 clusters on (the count
fixes the kind), one or two FATs, and a volume only within its device: the
flash's drive has 4056 sectors, so a volume over the whole 2 MiB file
(mkfs.fat's default) would lie under the journal's scratch page and the
other partitions, and is refused.  mkfs.fat makes no FAT16 in 2 MiB.

Usage: volumes_made_elsewhere_test.py --brasswick EXE --bk-flash EXE
"""
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

FLASH_SIZE = 2 << 20
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
USER_FILE = b"the user's own notes\n" * 200
USED = None
FORMATTED = "formatted"

# (name, mkfs.fat options, KiB of the volume (None: the whole file), the reason
# it is refused or USED).
FLASH_CASES = (
    ("whole-512", [], None, "4096 sectors, more than the 4056 of its device"),
    ("whole-1024", ["-S", "1024"], None, "sectors of 1024 bytes; the board reads sectors of 512"),
    ("whole-2048", ["-S", "2048"], None, "sectors of 2048 bytes; the board reads sectors of 512"),
    ("whole-4096", ["-S", "4096"], None, "sectors of 4096 bytes; the board reads sectors of 512"),
    ("fat32-512", ["-F", "32"], None, "FAT32 with 4000 clusters; the board reads FAT32 from 65525 clusters on"),
    ("fat32-4096", ["-S", "4096", "-F", "32"], None, "sectors of 4096 bytes; the board reads sectors of 512"),
    ("drive-1024", ["-S", "1024"], 2028, "sectors of 1024 bytes; the board reads sectors of 512"),
    ("drive-fat32", ["-F", "32"], 2028, "FAT32 with 3954 clusters; the board reads FAT32 from 65525 clusters on"),
    ("three-fats", ["-f", "3"], 2028, "3 FATs; the board reads volumes of one or two"),
    ("four-fats", ["-f", "4"], 2028, "4 FATs; the board reads volumes of one or two"),
    ("drive-s1", ["-s", "1"], 2028, USED),
    ("drive-s2", ["-s", "2"], 2028, USED),
    ("drive-s4", ["-s", "4"], 2028, USED),
    ("drive-s8", ["-s", "8"], 2028, USED),
    ("drive-s16", ["-s", "16"], 2028, USED),
    ("drive-s32", ["-s", "32"], 2028, USED),
    ("drive-s64", ["-s", "64"], 2028, USED),
    ("drive-s128", ["-s", "128"], 2028, USED),
    ("one-fat", ["-f", "1"], 2028, USED),
    ("reserved-64", ["-R", "64", "-r", "512"], 2028, USED),
    ("log-pages-left", [], 2012, USED),
)



def lose_boot_sector(data):
    data[0:512] = bytes(512)


def partition_table(data):
    """A table in the first sector naming the volume mkfs.fat made at
    sector 63, as a partitioning tool leaves it."""
    data[446:462] = struct.pack("<B3sB3sII", 0, b"\xfe\xff\xff", 0x06, b"\xfe\xff\xff", 63, 3980)
    data[510:512] = b"\x55\xaa"


def someones_data(data):
    data[:] = random.Random(109).randbytes(len(data))


# A volume made by mkfs.fat whose first sector then holds no volume's boot
# sector, or someone's data of the flash's size: no drive is made over it.
# (name, mkfs.fat options, KiB, what is done to the image, the reason).
NOT_BLANK_CASES = (
    ("boot-sector-lost", [], 2028, lose_boot_sector, "no boot sector in its first sector, yet data in sector 1"),
    ("partitioned", ["--offset=63"], 1990, partition_table,
     "a partition table in its first sector, where a volume's boot sector belongs"),
    ("someones-data", [], 2028, someones_data, "no boot sector in its first sector, yet data in sector 0"),
)

def zero_boot_sector(path):
    with open(path, "r+b") as f:
        f.write(bytes(512))


def random_bytes(path):
    with open(path, "r+b") as f:
        f.write(random.Random(114).randbytes(os.path.getsize(path)))


def ext4(path):
    subprocess.run(["mkfs.ext4", "-q", "-F", path], check=True, capture_output=True)


def erased_bytes(path):
    with open(path, "r+b") as f:
        f.write(b"\xff" * os.path.getsize(path))


def data_far_in(path):
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) - 4096)
        f.write(b"someone's log\n")


# A card that holds no volume the board reads, yet holds data, is refused
# at start as the flash is: the usual program would format it.  A blank
# card (zeros or erased, sparse or not) is the program's to format.
# (name, mkfs.fat options (None: a file of zeros), KiB, what is done to it,
# the reason or FORMATTED).
CARD_NOT_BLANK_CASES = (
    ("card-ext4", None, 8192, ext4, "no boot sector in its first sector, yet data in sector 2"),
    ("card-boot-sector-zeroed", ["-F", "16", "-s", "1"], 4096, zero_boot_sector,
     "no boot sector in its first sector, yet data in sector 1"),
    ("card-fat32-boot-sector-zeroed", ["-F", "32", "-s", "1"], 40960, zero_boot_sector,
     "no boot sector in its first sector, yet data in sector 1"),
    ("card-random", None, 1024, random_bytes, "no boot sector in its first sector, yet data in sector 0"),
    ("card-data-far-in", None, 65536, data_far_in, "no boot sector in its first sector, yet data in sector 131064"),
    ("card-zeros", None, 65536, None, FORMATTED),
    ("card-erased", None, 1024, erased_bytes, FORMATTED),
)

# (name, mkfs.fat options, KiB of the card, the reason or USED).
CARD_CASES = (
    ("card-1024", ["-S", "1024"], 1024, "sectors of 1024 bytes; the board reads sectors of 512"),
    ("card-2048", ["-S", "2048"], 1024, "sectors of 2048 bytes; the board reads sectors of 512"),
    ("card-4096-fat32", ["-S", "4096", "-F", "32"], 65536, "sectors of 4096 bytes; the board reads sectors of 512"),
    ("card-small-fat32", ["-F", "32"], 1024, "FAT32 with 1984 clusters; the board reads FAT32 from 65525 clusters on"),
    ("card-three-fats", ["-f", "3"], 1024, "3 FATs; the board reads volumes of one or two"),
    ("card-fat12", ["-F", "12"], 1024, USED),
    ("card-fat12-s64", ["-F", "12", "-s", "64"], 8192, USED),
    ("card-fat16-s1", ["-F", "16", "-s", "1"], 4096, USED),
    ("card-fat16-s16", ["-F", "16", "-s", "16"], 40960, USED),
    ("card-fat32-s1", ["-F", "32", "-s", "1"], 40960, USED),
    ("card-fat32-s8", ["-F", "32", "-s", "8"], 524288, USED),
    ("card-fat32-s8-few", ["-F", "32", "-s", "8"], 262144,
     "FAT32 with 65404 clusters; the board reads FAT32 from 65525 clusters on"),
)

PROGRAM = """\
import os
{mount}
with open("{root}/notes.txt", "rb") as f:
    print("user's file:", len(f.read()))
with open("{root}/log.txt", "w") as f:
    for i in range(300):
        f.write("line %d of the board's log\\n" % i)
os.rename("{root}/log.txt", "{root}/kept.txt")
with open("{root}/gone.txt", "w") as f:
    f.write("x" * 70000)
os.remove("{root}/gone.txt")
os.mkdir("{root}/made")
with open("{root}/made/inner.txt", "w") as f:
    f.write("inner\\n")
{unmount}print("done")
"""
CARD_MOUNT = """\
import board, sdcardio, storage
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")"""
# The usual program for a card: mount it, or format it when it holds no
# volume.
CARD_FORMAT = """\
import board, sdcardio, storage
from microcontroller import pin
card = sdcardio.SDCard(board.SPI(), pin.P_10)
try:
    storage.mount(storage.VfsFat(card), "/sd")
except OSError:
    storage.VfsFat.mkfs(card)
    storage.mount(storage.VfsFat(card), "/sd")
    print("formatted")
with open("/sd/log.txt", "w") as f:
    f.write("log")
storage.umount("/sd")
print("done")
"""
KEPT = b"".join(b"line %d of the board's log\n" % i for i in range(300))


def digest(path, window=1 << 20):
    """A digest of the file's bytes: its size and each aligned window that
    is not all zeros.  Only the windows that hold data are read (the
    largest cards are sparse files of hundreds of MiB, mostly holes)."""
    h = hashlib.sha256(b"%d" % os.path.getsize(path))
    zeros = bytes(window)
    with open(path, "rb") as f:
        fd, end, at = f.fileno(), os.path.getsize(path), 0
        while at < end:
            try:
                at = os.lseek(fd, at, os.SEEK_DATA) // window * window
            except OSError:
                break
            f.seek(at)
            chunk = f.read(window)
            if chunk != zeros[:len(chunk)]:
                h.update(b"%d:" % at)
                h.update(chunk)
            at += window
    return h.hexdigest()


def mtools(*cmd):
    proc = subprocess.run(list(cmd), capture_output=True, env=MTOOLS_ENV)
    assert proc.returncode == 0, "%s: %s" % (cmd, proc.stderr.decode())
    return proc.stdout


def make_volume(path, options, kib, size):
    """A volume made by mkfs.fat over a file of `size` bytes, the user's
    file on it where mtools writes it (it takes a FAT32 volume of fewer
    than 65525 clusters for FAT12/16, as the board does, and finds no room:
    that one stays empty)."""
    with open(path, "wb") as f:
        f.truncate(size)
    cmd = ["mkfs.fat"] + options + [path] + ([str(kib)] if kib else [])
    subprocess.run(cmd, check=True, capture_output=True)
    notes = path + ".notes"
    with open(notes, "wb") as f:
        f.write(USER_FILE)
    offset = [int(o.split("=")[1]) * 512 for o in options if o.startswith("--offset=")]
    volume = path + ("@@%d" % offset[0] if offset else "")
    subprocess.run(["mcopy", "-i", volume, notes, "::notes.txt"], capture_output=True, env=MTOOLS_ENV)
    os.remove(notes)


def check_used(name, run, volume):
    assert run.exit_code == 0 and b"user's file: %d" % len(USER_FILE) in run.console and b"done" in run.console, (
        "%s: not used: exit %d\n%s\n%r" % (name, run.exit_code, run.stderr, run.console[-800:]))
    fsck = subprocess.run(["fsck.fat", "-n", volume], capture_output=True, text=True)
    assert fsck.returncode == 0 and "Reclaim" not in fsck.stdout and "differ" not in fsck.stdout, (
        "%s: fsck.fat -n after the board's writes:\n%s%s" % (name, fsck.stdout, fsck.stderr))
    assert mtools("mtype", "-i", volume, "::notes.txt") == USER_FILE, name
    assert mtools("mtype", "-i", volume, "::kept.txt") == KEPT, name
    assert mtools("mtype", "-i", volume, "::made/inner.txt") == b"inner\n", name


def check_refused(name, run, path, before, line):
    assert run.exit_code == 1 and line in run.stderr.splitlines(), (
        "%s: exit %d, wanted the line %r:\n%s" % (name, run.exit_code, line, run.stderr))
    assert b"code.py output" not in run.console, "%s: the program ran" % name
    assert digest(path) == before, "%s: the image changed" % name


# Every command of bk-flash but mkfs, its output where it has one.
BK_FLASH_COMMANDS = (
    ["ls"], ["ls", "/lib"], ["info"], ["get", "/code.py", "OUT"], ["export-volume", "OUT"],
    ["put", "HOSTFILE", "/x.py"], ["mkdir", "/made"], ["rm", "/code.py"],
)


def flash_case(args, tmp, name, options, kib, reason, damage=None):
    image = os.path.join(tmp, name + ".img")
    make_volume(image, options, kib, FLASH_SIZE)
    code = os.path.join(tmp, "code.py")
    with open(code, "w") as f:
        f.write(PROGRAM.format(mount="", root="", unmount=""))
    subprocess.run(["mcopy", "-o", "-i", image, code, "::code.py"], capture_output=True, env=MTOOLS_ENV)
    if damage is not None:
        with open(image, "r+b") as f:
            data = bytearray(f.read())
            damage(data)
            f.seek(0)
            f.write(data)
    before = digest(image)
    run = bh.run_board(args.brasswick, image, cwd=tmp)
    if reason is USED:
        check_used(name, run, image)
        return "used"
    check_refused(name, run, image, before,
                  "brasswick: %s: a volume the board cannot use (%s); it was left unchanged" % (image, reason))
    out = os.path.join(tmp, "out.bin")
    for command in BK_FLASH_COMMANDS:
        command = [{"HOSTFILE": code, "OUT": out}.get(word, word) for word in command]
        tool = subprocess.run([args.bk_flash, image] + command, capture_output=True, text=True, env=bh.ENV)
        want = "bk-flash: %s: a volume the board cannot use (%s); nothing was changed" % (image, reason)
        assert tool.returncode == 1 and tool.stderr.splitlines() == [want], (name, command, tool.stderr)
        assert not os.path.exists(out), "%s: %s wrote its output" % (name, command[0])
    assert digest(image) == before, "%s: bk-flash changed the image" % name
    return "refused"


def card_case(args, tmp, name, options, kib, reason, damage=None):
    card = os.path.join(tmp, name + ".card")
    if options is None:
        with open(card, "wb") as f:
            f.truncate(kib * 1024)
    else:
        make_volume(card, options, kib, kib * 1024)
    if damage is not None:
        damage(card)
    image = os.path.join(tmp, name + ".flash")
    code = CARD_FORMAT if reason is FORMATTED else PROGRAM.format(
        mount=CARD_MOUNT, root="/sd", unmount='storage.umount("/sd")\n')
    bh.make_image(args.bk_flash, image, {"/code.py": code.encode()})
    # Only a refused card must be left as it was.
    before = digest(card) if reason not in (USED, FORMATTED) else None
    run = bh.run_board(args.brasswick, image, ["--sd-card=" + card], cwd=tmp)
    if reason is FORMATTED:
        assert run.exit_code == 0 and b"formatted" in run.console and b"done" in run.console, (
            "%s: not formatted: exit %d\n%s\n%r" % (name, run.exit_code, run.stderr, run.console[-800:]))
        return "formatted"
    if reason is USED:
        check_used(name, run, card)
        return "used"
    check_refused(name, run, card, before,
                  "brasswick: sd-card: %s: a volume the board cannot use (%s); it was left unchanged" % (card, reason))
    return "refused"


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="volumes-made-elsewhere-") as tmp:
        for name, options, kib, reason in FLASH_CASES:
            print("-flash= %s (mkfs.fat %s): %s" % (name, " ".join(options), flash_case(args, tmp, name, options,
                                                                                    kib, reason)))
        for name, options, kib, damage, reason in NOT_BLANK_CASES:
            print("-flash= %s: %s" % (name, flash_case(args, tmp, name, options, kib, reason, damage)))
        for name, options, kib, reason in CARD_CASES:
            print("--sd-card= %s (mkfs.fat %s): %s" % (name, " ".join(options), card_case(args, tmp, name, options,
                                                                                        kib, reason)))
        for name, options, kib, damage, reason in CARD_NOT_BLANK_CASES:
            print("--sd-card= %s: %s" % (name, card_case(args, tmp, name, options, kib, reason, damage)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
