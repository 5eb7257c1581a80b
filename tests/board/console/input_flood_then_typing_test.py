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

        def drain():
            """Takes what the board wrote so far, without waiting."""
            nonlocal console
            while select.select([proc.stdout], [], [], 0)[0]:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                console += chunk

        def send(data):
            proc.stdin.write(data)
            proc.stdin.flush()

        def wait_for(condition, awaited):
            def holds():
                drain()
                return condition()
            bh.wait_for(proc, holds, "the console", awaited, shown=lambda: repr(console[-500:]))

        try:
            wait_for(lambda: b"Use CTRL-D to reload.\r\n" in console, "the wait-loop notice")
            send(b"\r")
            wait_for(lambda: console.endswith(b">>> "), "the REPL prompt")
            # The burst goes in from a thread: the pipe takes it only as fast
            # as the board reads, and a board that stopped reading must not
            # hang the test.
            writer = threading.Thread(target=send, args=(FLOOD,), daemon=True)
            writer.start()
            wait_for(lambda: not writer.is_alive(), "the board reading the whole burst")
            start = len(console)
            typed = [0.0]

            def answered():
                """Types the line again each half second until its answer."""
                if ANSWER in console[start:]:
                    return True
                if time.monotonic() - typed[0] >= 0.5:
                    send(LINE)
                    typed[0] = time.monotonic()
                return False
            wait_for(answered, "the answer to a line typed after the burst")
            send(b"\x03\x04")
            wait_for(lambda: proc.poll() is not None, "the board's end")
        finally:
            bh.kill_board(proc)
        err = proc.stderr.read().decode(errors="replace")
        if "ERROR" in err or "runtime error" in err:
            raise bh.HarnessError("the board reported: " + err[-2000:])
    print("console still reads after a 200 KB burst")


if __name__ == "__main__":
    try:
        main()
    except (bh.HarnessError, AssertionError) as e:
        print("FAIL:", e)
        sys.exit(1)
