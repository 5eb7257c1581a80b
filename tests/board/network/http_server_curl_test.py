#!/usr/bin/env python3
"""curl fetches a page from an HTTP server written as a board program:
bind, listen and accept on the board, the request read in pieces, the
answer sent with sendall.

Usage: http_server_curl_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402
import peers  # noqa: E402

PROGRAM = b"""
import hostnetwork
import socketpool

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
server = pool.socket()
server.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, 1)
server.bind(("", PORT))
server.listen(1)
print("listening")
conn, peer = server.accept()
conn.settimeout(None)
request = b""
buf = bytearray(16)
while b"\\r\\n\\r\\n" not in request:
    n = conn.recv_into(buf)
    if n == 0:
        break
    request += buf[:n]
print(request.split(b"\\r\\n")[0])
body = b"<h1>Hello from the board</h1>\\n" * 200
conn.sendall(b"HTTP/1.1 200 OK\\r\\nContent-Type: text/html\\r\\nContent-Length: %d\\r\\nConnection: close\\r\\n\\r\\n" % len(body))
conn.sendall(body)
conn.close()
server.close()
print("served")
"""


def main():
    args = bh.script_args()
    port = peers.Peer("port").port
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM.replace(b"PORT", str(port).encode())})
        proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                                 "--port-resets=2"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, cwd=tmp, env=bh.ENV)
        try:
            console = bh.read_console_until(proc, b"listening", "the board's server")
            # curl waits on the board: as long as the board computes or writes.
            client = subprocess.Popen(["curl", "-sS", "http://127.0.0.1:%d/index.html" % port],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                bh.wait_for(proc, lambda: client.poll() is not None, "the board's server", "curl's answer")
                curl = subprocess.CompletedProcess(client.args, client.returncode, *client.communicate())
            finally:
                bh.kill_board(client)
            rest, _ = bh.ends_with(proc, "the board's server", None)
            console += rest
        finally:
            bh.kill_board(proc)
    expected_body = b"<h1>Hello from the board</h1>\n" * 200
    if curl.returncode != 0 or curl.stdout != expected_body:
        print("FAIL: curl exited %d, stderr %r, body %r" % (curl.returncode, curl.stderr, curl.stdout[:200]))
        return 1
    text = bh.TITLE.sub(b"", console)
    for line in (b"b'GET /index.html HTTP/1.1'\r\n", b"served\r\n"):
        if line not in text:
            print("FAIL: the console lacks %r:\n%r" % (line, text))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
