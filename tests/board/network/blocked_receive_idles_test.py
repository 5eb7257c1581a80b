#!/usr/bin/env python3
"""A board blocked in recv_into idles, paced or not: it costs the host
almost no CPU while the peer is silent and wakes as soon as data arrive.

Usage: blocked_receive_idles_test.py --brasswick EXE --bk-flash EXE
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

SILENCE = 1.5   # seconds the peer waits before it answers
CPU_BUDGET = 0.4  # CPU seconds the whole board run may use

PROGRAM = b"""
import hostnetwork
import socketpool

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
s.connect(("127.0.0.1", PORT))
buf = bytearray(16)
n = s.recv_into(buf)
print("woke with", bytes(buf[:n]))
"""


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(brasswick, bk_flash, pacing):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    answered = []

    def peer():
        conn, _ = listener.accept()
        time.sleep(SILENCE)
        answered.append(time.monotonic())
        conn.sendall(b"late data")
        conn.recv(1)
        conn.close()

    threading.Thread(target=peer, daemon=True).start()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        program = PROGRAM.replace(b"PORT", str(listener.getsockname()[1]).encode())
        bh.make_image(bk_flash, image, {"/code.py": program})
        proc = subprocess.Popen([os.path.abspath(brasswick), "-flash=" + image, "-uart_stdinout", "--port-resets=2"]
                                + pacing, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=tmp, env=bh.ENV)
        try:
            time.sleep(SILENCE - 0.3)
            used = cpu_seconds(proc.pid)
            out, _ = proc.communicate(timeout=60)
        finally:
            bh.kill_board(proc)
            listener.close()
    print("%s: %.2f CPU seconds while blocked" % (pacing, used))
    if b"woke with b'late data'" not in out:
        print("FAIL (%s): the board did not receive the data: %r" % (pacing, out))
        return False
    if used > CPU_BUDGET:
        print("FAIL (%s): %.2f CPU seconds while blocked (budget %.2f)" % (pacing, used, CPU_BUDGET))
        return False
    return True


def main():
    args = bh.script_args()
    ok = all([run(args.brasswick, args.bk_flash, pacing) for pacing in ([], ["-no-rt"])])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
