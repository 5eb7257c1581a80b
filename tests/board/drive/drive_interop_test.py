#!/usr/bin/env python3
"""The drive as a host computer sees it: a new drive made by the board holds
exactly the factory files under the label BRASSWICK and passes fsck.fat;
files put onto an image with mtools (a text file, a source module and a
precompiled .qly module in /lib) are read and imported by the program, and
what the program writes is listed and extracted by mtools.

Usage: drive_interop_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def mtools(*cmd):
    proc = subprocess.run(list(cmd), capture_output=True, env=MTOOLS_ENV)
    if proc.returncode != 0:
        raise AssertionError("%s failed: %s" % (cmd, proc.stderr.decode()))
    return proc.stdout


def fsck_clean(image):
    proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    if proc.returncode != 0:
        raise AssertionError("fsck.fat -n found errors:\n" + proc.stdout + proc.stderr)


def listing(image, path):
    """Names and sizes (None for directories) of a drive directory."""
    out = mtools("mdir", "-i", image, "-b", "::" + path).decode().split()
    entries = {}
    for full in out:
        name = full.rstrip("/").rsplit("/", 1)[-1]
        if full.endswith("/"):
            entries[name] = None
        else:
            entries[name] = len(mtools("mtype", "-i", image, full))
    return entries


def check_factory_drive(args, tmp):
    image = os.path.join(tmp, "fresh.bin")
    run = bh.run_board(args.brasswick, image, cwd=tmp)
    assert b"Hello World!" in run.console, run.console
    fsck_clean(image)
    label = mtools("mlabel", "-i", image, "-s", "::").decode()
    assert "BRASSWICK" in label, label
    root = listing(image, "/")
    # boot_out.txt is the run's own: the supervisor writes it at start-up.
    root.pop("boot_out.txt", None)
    assert root == {"sd": None, "settings.toml": 0, "code.py": 22, "lib": None}, root
    assert listing(image, "/sd") == {"placeholder.txt": 57}
    assert listing(image, "/lib") == {}
    assert mtools("mtype", "-i", image, "::/code.py") == b'print("Hello World!")\n'
    assert mtools("mtype", "-i", image, "::/sd/placeholder.txt") == \
        b"SD cards mounted at /sd will hide this file from Python.\n"


PROGRAM = b"""\
with open("/from_host/data.txt") as f:
    print("host wrote:", f.read())
with open("/lib/hostmod.py") as f:
    pass
import hostmod
print(hostmod.GREETING)
import qlymod
print("precompiled:", qlymod.VALUE)
with open("/from_board.txt", "w") as f:
    f.write("board wrote this\\n" * 100)
print("done")
"""


# A precompiled module: VALUE = 42.
QLY_MODULE = """\
.file qlymod.py
.code <module> stack=2
    load_int 42
    store_name VALUE
    load_const_none
    return_value
.end
"""


def check_mtools_files(args, tmp):
    image = os.path.join(tmp, "interop.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
    host = os.path.join(tmp, "data.txt")
    with open(host, "wb") as f:
        f.write(b"put there by mtools")
    mtools("mmd", "-i", image, "::/from_host")
    mtools("mcopy", "-i", image, host, "::/from_host/data.txt")
    mod = os.path.join(tmp, "hostmod.py")
    with open(mod, "wb") as f:
        f.write(b"GREETING = 'imported from a file mtools put in /lib'\n")
    mtools("mcopy", "-i", image, mod, "::/lib/hostmod.py")
    qasm = os.path.join(tmp, "qlymod.qasm")
    with open(qasm, "w") as f:
        f.write(QLY_MODULE)
    qly = os.path.join(tmp, "qlymod.qly")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "qlywriter.py"), qasm, qly], check=True)
    mtools("mcopy", "-i", image, qly, "::/lib/qlymod.qly")
    run = bh.run_board(args.brasswick, image, cwd=tmp)
    text = run.console.replace(b"\r\n", b"\n")
    assert b"host wrote: put there by mtools\n" in text, text
    assert b"imported from a file mtools put in /lib\n" in text, text
    assert b"precompiled: 42\n" in text, text
    assert b"done\n" in text, text
    fsck_clean(image)
    assert mtools("mtype", "-i", image, "::/from_board.txt") == b"board wrote this\n" * 100
    out = os.path.join(tmp, "extracted.txt")
    mtools("mcopy", "-i", image, "::/from_board.txt", out)
    with open(out, "rb") as f:
        assert f.read() == b"board wrote this\n" * 100


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="drive-interop-") as tmp:
        check_factory_drive(args, tmp)
        check_mtools_files(args, tmp)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
