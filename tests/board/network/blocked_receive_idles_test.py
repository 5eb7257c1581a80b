#!/usr/bin/env python3
"""A board blocked on a socket idles, paced or not: in recv_into, in
select.poll().poll() and in select.select with a time-out, it costs the host
almost no CPU while the peer is silent and wakes as soon as data arrive.

The CPU is measured only over the silence, which starts once the board has
said it is about to wait: start-up work (heavier under the sanitizers and on
a loaded machine) is not part of the budget.

Usage: blocked_receive_idles_test.py --brasswick EXE --bk-flash EXE
"""
import concurrent.futures
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

SILENCE = 1.0   # seconds measured while the board waits and the peer is silent
CPU_BUDGET = 0.2  # CPU seconds the board may use over that silence

# The board's own display is released: its auto-refresh ticks would count
# against the budget, which is about the socket wait alone.
PROGRAM = b"""
import displayio
import hostnetwork
import select
import socketpool

displayio.release_displays()
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
s.connect(("127.0.0.1", PORT))
print("waiting")
WAIT
buf = bytearray(16)
n = s.recv_into(buf)
print("woke with", bytes(buf[:n]))
"""

# How the program waits for the data before it reads them.
WAITS = {
    "recv_into": b"",
    "poll": b"p = select.poll()\np.register(s, select.POLLIN)\nassert p.poll()[0][1] & select.POLLIN",
    "select": b"assert select.select([s], [], [], 60)[0] == [s]",
}


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(brasswick, bk_flash, wait, pacing):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    silence_over = threading.Event()

    def peer():
        conn, _ = listener.accept()
        silence_over.wait(60)
        conn.sendall(b"late data")
        conn.recv(1)
        conn.close()

    threading.Thread(target=peer, daemon=True).start()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        program = PROGRAM.replace(b"PORT", str(listener.getsockname()[1]).encode()).replace(b"WAIT", WAITS[wait])
        bh.make_image(bk_flash, image, {"/code.py": program})
        proc = subprocess.Popen([os.path.abspath(brasswick), "-flash=" + image, "-uart_stdinout", "--port-resets=2"]
                                + pacing, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=tmp, env=bh.ENV)
        try:
            out = bh.read_console_until(proc, b"waiting\r\n", "%s %s" % (wait, pacing))
            before = cpu_seconds(proc.pid)
            time.sleep(SILENCE)
            used = cpu_seconds(proc.pid) - before
            silence_over.set()
            rest, _ = bh.ends_with(proc, "%s %s" % (wait, pacing), None)
            out += rest
        finally:
            silence_over.set()
            bh.kill_board(proc)
            listener.close()
    print("%s %s: %.2f CPU seconds while blocked" % (wait, pacing, used))
    if b"woke with b'late data'" not in out:
        print("FAIL (%s %s): the board did not receive the data: %r" % (wait, pacing, out))
        return False
    if used > CPU_BUDGET:
        print("FAIL (%s %s): %.2f CPU seconds while blocked (budget %.2f)" % (wait, pacing, used, CPU_BUDGET))
        return False
    return True


def main():
    args = bh.script_args()
    cases = [(wait, pacing) for wait in WAITS for pacing in ([], ["-no-rt"])]
    # The boards idle while they wait, so they can wait side by side.
    with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
        ok = all(pool.map(lambda case: run(args.brasswick, args.bk_flash, *case), cases))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
