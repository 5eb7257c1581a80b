#!/usr/bin/env python3
"""The last run's native objects are finalised when the process ends, as at
every clean-up: after a TLS server program (a listening server socket and a
client socket, both wrapped) the sanitizer build's leak check finds nothing,
whether the port-resets limit or SIGTERM ends the board.  (On the Release
build the leak check is not there; the runs must still end cleanly.)

Usage: tls_contexts_freed_at_the_end_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402
import test_pki  # noqa: E402

PROGRAM = b"""\
import hostnetwork, socketpool, ssl, time
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()
context.load_cert_chain("/server.pem")
server = context.wrap_socket(pool.socket(), server_side=True)
server.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, 1)
server.bind(("", 0))
server.listen(1)
client = ssl.create_default_context().wrap_socket(pool.socket(), server_hostname="localhost")
print("LISTENING")
while END == "signal":
    time.sleep(0.1)
"""

ENV = dict(bh.ENV, ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=1")

# (name, how the board ends, its exit status)
CASES = (("port-resets end", "resets", 0), ("SIGTERM", "signal", 143))


def run_case(args, tmp, pem, name, end, status):
    image = os.path.join(tmp, end + ".bin")
    bh.make_image(args.bk_flash, image, {"/code.py": b'END = "%s"\n' % end.encode() + PROGRAM, "/server.pem": pem})
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--port-resets=2"]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                            env=ENV)
    try:
        bh.read_console_until(proc, b"LISTENING\r\n", name)
        if end == "signal":
            proc.send_signal(signal.SIGTERM)
        _, err = bh.ends_with(proc, name, None)
    finally:
        bh.kill_board(proc)
    assert proc.returncode == status, "%s: exit status %d, expected %d:\n%s" % (
        name, proc.returncode, status, err.decode(errors="replace")[-3000:])
    assert b"LeakSanitizer" not in err, "%s: leaks at the end:\n%s" % (name, err.decode(errors="replace")[-3000:])


def main():
    args = bh.script_args()
    pki = test_pki.pki_dir()
    pem = b""
    for part in ("server.pem", "server.key"):
        with open(os.path.join(pki, part), "rb") as f:
            pem += f.read()
    with tempfile.TemporaryDirectory(prefix="tls-end-") as tmp:
        for case in CASES:
            run_case(args, tmp, pem, *case)
            print("%s: nothing leaked" % case[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
