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

        def read_until(done, limit):
            nonlocal console
            deadline = time.monotonic() + limit
            while not done() and time.monotonic() < deadline:
                if select.select([proc.stdout], [], [], 0.2)[0]:
                    chunk = os.read(proc.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    console += chunk
            return done()

        def send(data):
            proc.stdin.write(data)
            proc.stdin.flush()

        try:
            if not read_until(lambda: b"Use CTRL-D to reload.\r\n" in console, 60):
                raise bh.HarnessError("no wait-loop notice: %r" % console[-500:])
            send(b"\r")
            if not read_until(lambda: console.endswith(b">>> "), 60):
                raise bh.HarnessError("no REPL prompt: %r" % console[-500:])
            # The burst goes in from a thread: the pipe takes it only as fast
            # as the board reads, and a board that stopped reading must not
            # hang the test.
            writer = threading.Thread(target=send, args=(FLOOD,), daemon=True)
            writer.start()
            deadline = time.monotonic() + 60
            while writer.is_alive() and time.monotonic() < deadline:
                read_until(lambda: False, 0.2)
            if writer.is_alive():
                raise bh.HarnessError("the board stopped reading console input during the burst")
            start = len(console)
            for _ in range(60):
                send(LINE)
                if read_until(lambda: ANSWER in console[start:], 0.5):
                    break
            else:
                raise bh.HarnessError("typed input after the burst is never read: %r" % console[-300:])
            send(b"\x03\x04")
            read_until(lambda: proc.poll() is not None, 60)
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
