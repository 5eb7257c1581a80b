#!/usr/bin/env python3
"""A board killed (SIGKILL) again and again while its program creates,
renames (also into another directory), removes and appends to files with
long names leaves, after each kill, a drive that is exactly as the program
left it after some number of its operations: every operation reaches the
drive whole or not at all, also one whose entries lie in several flash
pages.

After each kill, bk-flash puts the next program and a file on the drive
(finishing a rewrite the kill left pending), fsck.fat -n may find lost
clusters and nothing else, the board's next start mounts the drive,
fsck.fat -n again, and the directories and the files read back (with
bk-flash, and the harness's FAT reader for the files of earlier cycles):
the program's files as one of its states no older than its last
reported operation (a file being created may be empty), every file
bk-flash put there whole, and the next program in place.

The kill points and the programs come from a seed (--seed), so a failure
can be run again; each kill lands at a moment host timing chooses.

Usage: kill_loop_test.py --brasswick EXE --bk-flash EXE [--seed N] [--kills N]
"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The program: it reads the files bk-flash put, then operation i creates,
# renames, removes or appends to a file of this cycle's (appends of up to a
# few KiB, so one operation may rewrite more blocks than one commit holds),
# chosen by the same generator the host runs below.
PROGRAM = """\
import os
for name in os.listdir("/P"):
    with open("/P/" + name, "rb") as f:
        f.read()
print("read", len(os.listdir("/P")), "files of bk-flash")
r = %(seed)d
def rnd(n):
    global r
    r = (r * 1103515245 + 12345) & 0x7fffffff
    return r %% n
def body(k):
    return ("%%d;" %% k) * (1 + (k * 37) %% 250)
live = []
k = 0
i = 0
while True:
    op = rnd(4)
    if op == 0 or len(live) < 3:
        name = "/D/c%(cycle)02d_%%03d_%%s.txt" %% (k, "n" * rnd(70))
        with open(name, "w") as f:
            f.write(body(k))
        live.append(name)
        k += 1
    elif op == 1:
        j = rnd(len(live))
        new = "/%%s/c%(cycle)02d_r%%03d_%%s.txt" %% ("DE"[rnd(2)], i, "m" * rnd(70))
        os.rename(live[j], new)
        live[j] = new
    elif op == 2:
        os.remove(live.pop(rnd(len(live))))
    else:
        with open(live[rnd(len(live))], "a") as f:
            f.write(("+%%d;" %% i) * (1 + rnd(800)))
    print("op", i)
    i += 1
"""

DIRS = ("/D", "/E")


def body(k):
    return (b"%d;" % k) * (1 + (k * 37) % 250)


def program_states(cycle, seed, count):
    """The program's files after each of its first `count` operations:
    states[j] maps path to content after j operations; creates[j] is the
    path operation j creates, or None."""
    r = seed

    def rnd(n):
        nonlocal r
        r = (r * 1103515245 + 12345) & 0x7fffffff
        return r % n

    live = []  # [path, content]
    k = 0
    states = [{}]
    creates = []
    for i in range(count):
        op = rnd(4)
        created = None
        if op == 0 or len(live) < 3:
            created = "/D/c%02d_%03d_%s.txt" % (cycle, k, "n" * rnd(70))
            live.append([created, body(k)])
            k += 1
        elif op == 1:
            j = rnd(len(live))
            live[j][0] = "/%s/c%02d_r%03d_%s.txt" % ("DE"[rnd(2)], cycle, i, "m" * rnd(70))
        elif op == 2:
            live.pop(rnd(len(live)))
        else:
            live[rnd(len(live))][1] += (b"+%d;" % i) * (1 + rnd(800))
        creates.append(created)
        states.append({path: content for path, content in live})
    return states, creates


def listing(bk_flash, image):
    """{path: size} of the files in the program's directories."""
    files = {}
    for d in DIRS:
        proc = subprocess.run([bk_flash, image, "ls", d], capture_output=True, text=True, env=bh.ENV)
        assert proc.returncode == 0, "bk-flash ls %s: %s" % (d, proc.stderr)
        for line in proc.stdout.splitlines():
            kind, size, _date, _time, name = line.split(None, 4)
            assert kind == "-", "unexpected entry %s/%s" % (d, name)
            files["%s/%s" % (d, name)] = int(size)
    return files


def matching_state(found, states, creates, first):
    """The number of operations after which the program leaves `found`, or None."""
    for j in range(first, len(states)):
        if found == states[j]:
            return j
        # Operation j is a creation under way: the file may exist, empty.
        if j < len(creates) and creates[j] and found == dict(states[j], **{creates[j]: b""}):
            return j
    return None


def fsck(image, context):
    try:
        bh.fsck_finds_only_lost_clusters(image)
    except AssertionError as e:
        raise AssertionError("%s: %s" % (context, e))


def put_program(args, image, tmp, rng, cycle):
    """Puts the cycle's program on the drive as /code.py; answers its seed."""
    seed = rng.randrange(1 << 30)
    code = os.path.join(tmp, "code.py")
    with open(code, "w") as f:
        f.write(PROGRAM % {"seed": seed, "cycle": cycle})
    proc = subprocess.run([args.bk_flash, image, "put", code, "/code.py"], capture_output=True, text=True, env=bh.ENV)
    assert proc.returncode == 0, "kill %d: bk-flash put /code.py: %s" % (cycle - 1, proc.stderr)
    return seed, proc.stderr


def kill_cycle(args, image, tmp, rng, cycle):
    """Runs the program on the drive until it dies: on odd cycles by SIGKILL
    a seeded delay after a seeded operation, on even ones by a power cut in
    the middle of a seeded flash write or erase (the same point on every
    run).  Answers the last operation it reported."""
    kill_after = rng.randrange(40)
    delay = rng.uniform(0, 0.01)
    power_cut = rng.randrange(100, 4000)
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--port-resets=1000"]
    if cycle % 2 == 0:
        cmd.append("-flash_power_cut=%d" % power_cut)
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            cwd=tmp, env=bh.ENV)
    console = b""
    try:
        if cycle % 2 == 0:
            console, _ = bh.ends_with(proc, "kill %d: the power cut" % cycle, -signal.SIGKILL)
        else:
            console = bh.read_console_until(proc, b"op %d\r\n" % kill_after, "kill %d" % cycle)
            time.sleep(delay)
            proc.send_signal(signal.SIGKILL)
            console += proc.stdout.read()
            proc.wait()
    finally:
        bh.kill_board(proc)
    assert b"Traceback" not in console, "the program failed:\n%r" % console[-1000:]
    read = re.search(rb"read (\d+) files of bk-flash", console)
    assert read is None or int(read.group(1)) == cycle, "the program found %s of %d files of bk-flash" % (
        read.group(1), cycle)
    reported = re.findall(rb"op (\d+)\r\n", console)
    return int(reported[-1]) if reported else -1


def main():
    args = bh.script_args(seed=7, kills=24)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="drive-kill-loop-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {})
        for d in DIRS + ("/P",):
            subprocess.run([args.bk_flash, image, "mkdir", d], check=True, capture_output=True, env=bh.ENV)
        # Free clusters that hold data, as on a drive in use: a write into
        # them is a rewrite, which the journal takes, not a write into
        # erased flash.
        junk = os.path.join(tmp, "junk.bin")
        with open(junk, "wb") as f:
            f.write(rng.randbytes(200000))
        subprocess.run([args.bk_flash, image, "put", junk, "/junk.bin"], check=True, capture_output=True, env=bh.ENV)
        subprocess.run([args.bk_flash, image, "rm", "/junk.bin"], check=True, capture_output=True, env=bh.ENV)
        earlier = {}  # the files of earlier cycles, as their kills left them
        put = {}      # the files bk-flash put
        pending_finished = 0
        seed, _ = put_program(args, image, tmp, rng, 0)
        for cycle in range(args.kills):
            context = "kill %d (seed %d)" % (cycle, args.seed)
            last = kill_cycle(args, image, tmp, rng, cycle)

            # The next program and a file of the host's go on the drive the
            # kill left; the board's next start must not undo them.
            next_seed, note = put_program(args, image, tmp, rng, cycle + 1)
            pending_finished += "finished a flash rewrite" in note
            host = os.path.join(tmp, "put.bin")
            data = rng.randbytes(rng.randrange(100, 3000))
            with open(host, "wb") as f:
                f.write(data)
            path = "/P/put%02d_%s.bin" % (cycle, "p" * rng.randrange(60))
            proc = subprocess.run([args.bk_flash, image, "put", host, path], capture_output=True, text=True, env=bh.ENV)
            assert proc.returncode == 0, "%s: bk-flash put: %s" % (context, proc.stderr)
            put[path] = data
            fsck(image, context + ", after bk-flash put")

            restart = bh.run_board(args.brasswick, image, ["--port-resets=1"], cwd=tmp)
            assert restart.exit_code == 0, "%s: the next start: %s" % (context, restart.stderr)
            fsck(image, context + ", after the next start")

            states, creates = program_states(cycle, seed, last + 400)
            sizes = listing(args.bk_flash, image)
            mine = {p for p in sizes if os.path.basename(p).startswith("c%02d_" % cycle)}
            others = {p: n for p, n in sizes.items() if p not in mine}
            assert others == {p: len(c) for p, c in earlier.items()}, \
                "%s: the files of earlier kills changed: %r" % (context, set(others) ^ set(earlier))
            found = {p: bh.drive_get(args.bk_flash, image, p) for p in mine}
            j = matching_state(found, states, creates, last + 1)
            assert j is not None, "%s: the drive holds no state of the program after op %d: %r" % (
                context, last, {p: len(c) for p, c in found.items()})
            earlier.update(found)
            # The files of earlier cycles are read in this process (bk-flash
            # reads this cycle's): one start of bk-flash per file made the
            # loop's cost grow with the square of its kills.
            with open(image, "rb") as f:
                volume = bh.FatVolume(f.read())
            for path, data in put.items():
                assert volume.read(path) == data, "%s: %s lost its content" % (context, path)
            program = bh.drive_get(args.bk_flash, image, "/code.py")
            assert b"c%02d_" % (cycle + 1) in program, "%s: the next program was lost" % context
            seed = next_seed
            print("kill %d (%s) after op %d: the drive holds the state after %d operations" % (
                cycle, "power cut" if cycle % 2 == 0 else "SIGKILL", last, j))
        with open(image, "rb") as f:
            volume = bh.FatVolume(f.read())
        for path, data in earlier.items():
            assert volume.read(path) == data, "%s changed after its kill" % path
        print("%d kills, %d left a flash rewrite pending that bk-flash finished" % (args.kills, pending_finished))
    return 0


if __name__ == "__main__":
    sys.exit(main())
