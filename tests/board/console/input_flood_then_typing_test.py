#!/usr/bin/env python3
"""A 200 KB burst of console input at the REPL, then ordinary typing: the
console keeps reading.  The burst (bell characters, which the line editor
ignores) waits on the host side while the receive queue is full; once it
has passed, a typed line runs.  The test types the line again (after
Ctrl-C) until its answer appears, within a bounded time.

Usage: input_flood_then_typing_test.py --brasswick EXE --bk-flash EXE
"""
import os
import select
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

FLOOD = b"\x07" * 200000
LINE = b"\x03print(6 * 7)\r"
ANSWER = b"\r\n42\r\n"


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": b"pass\n"})
        cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--port-resets=3"]
        proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=bh.ENV)
        console = b""

        def read_until(done, limit=None):
            """Reads until done(): for `limit` seconds, or while the board
            computes or writes (run_bound)."""
            nonlocal console
            bound = bh.run_bound.Bound(proc.pid, "the board", bh.CPU_SECONDS)
            deadline = None if limit is None else time.monotonic() + limit
            while not done() and (deadline is None or time.monotonic() < deadline):
                chunk = b""
                if select.select([proc.stdout], [], [], 0.2)[0]:
                    chunk = os.read(proc.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    console += chunk
                if deadline is None:
                    try:
                        bound.check(len(chunk))
                    except bh.run_bound.Exceeded:
                        break
            return done()

        def send(data):
            proc.stdin.write(data)
            proc.stdin.flush()

        try:
            if not read_until(lambda: b"Use CTRL-D to reload.\r\n" in console):
                raise bh.HarnessError("no wait-loop notice: %r" % console[-500:])
            send(b"\r")
            if not read_until(lambda: console.endswith(b">>> ")):
                raise bh.HarnessError("no REPL prompt: %r" % console[-500:])
            # The burst goes in from a thread: the pipe takes it only as fast
            # as the board reads, and a board that stopped reading must not
            # hang the test.
            writer = threading.Thread(target=send, args=(FLOOD,), daemon=True)
            writer.start()
            bound = bh.run_bound.Bound(proc.pid, "the board", bh.CPU_SECONDS)
            while writer.is_alive():
                seen = len(console)
                read_until(lambda: False, 0.2)
                try:
                    bound.check(len(console) - seen)
                except bh.run_bound.Exceeded as e:
                    raise bh.HarnessError("the board stopped reading console input during the burst: %s" % e)
            start = len(console)
            bound = bh.run_bound.Bound(proc.pid, "the board", bh.CPU_SECONDS)
            while True:
                send(LINE)
                seen = len(console)
                if read_until(lambda: ANSWER in console[start:], 0.5):
                    break
                try:
                    bound.check(len(console) - seen)
                except bh.run_bound.Exceeded as e:
                    raise bh.HarnessError("typed input after the burst is never read: %s: %r" % (e, console[-300:]))
            send(b"\x03\x04")
            read_until(lambda: proc.poll() is not None)
        finally:
            bh.kill_board(proc)
        err = proc.stderr.read().decode(errors="replace")
        if "ERROR" in err or "runtime error" in err:
            raise bh.HarnessError("the board reported: " + err[-2000:])
    print("console still reads after a 200 KB burst")


if __name__ == "__main__":
    try:
        main()
    except bh.HarnessError as e:
        print("FAIL:", e)
        sys.exit(1)
