#!/usr/bin/env python3
"""TLS against openssl on 127.0.0.1: the board as a client of s_server
(trust through cadata, through a test bundle given with -x509_crt_bundle,
a wrong host name, an unknown root, and the bundle again after a soft
reboot), and the board as a server for s_client (TLS 1.2 only, ECDHE
suites only), also over a wrapped Python object that collects the heap at
every send and receive.  The test CA and certificates are made here with openssl.

Usage: tls_test.py --brasswick EXE --bk-flash EXE
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402
import peers  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))

CLIENT = """
import hostnetwork
import socketpool
import ssl

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()
CADATA
sock = pool.socket()
tls = context.wrap_socket(sock, server_hostname=HOSTNAME)
try:
    tls.connect(("127.0.0.1", PORT))
    tls.send(b"GET / HTTP/1.0\\r\\n\\r\\n")
    buf = bytearray(64)
    n = tls.recv_into(buf)
    print("answer:", bytes(buf[:n]).split(b"\\r\\n")[0])
    tls.close()
except OSError as e:
    print("OSError", e.errno)
"""

SERVER = """
import hostnetwork
import socketpool
import ssl

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()
context.load_cert_chain("/server.pem")
server = context.wrap_socket(pool.socket(), server_side=True)
server.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, 1)
server.bind(("", PORT))
server.listen(1)
print("listening")
for attempt in range(3):
    try:
        conn, peer = server.accept()
    except OSError as e:
        print("handshake refused", e.errno)
        continue
    conn.settimeout(None)
    buf = bytearray(64)
    got = b""
    while not got.endswith(b"\\n"):
        n = conn.recv_into(buf)
        if n == 0:
            break
        got += buf[:n]
    print("server got", got)
    conn.send(b"echo: " + got)
    conn.close()
print("served")
"""


# A server whose wrapped socket is a Python object that collects the heap
# at every send and receive: the peer address that accept returns lives
# only in the wrapped accept's result while the handshake runs.
COLLECTING_SERVER = """
import gc
import hostnetwork
import socketpool
import ssl


class Collecting:
    type = 1

    def __init__(self, sock):
        self.sock = sock

    def accept(self):
        conn, peer = self.sock.accept()
        return Collecting(conn), (str(peer[0]), peer[1])

    def bind(self, a): self.sock.bind(a)
    def listen(self, b): self.sock.listen(b)
    def setsockopt(self, *a): self.sock.setsockopt(*a)
    def settimeout(self, t): self.sock.settimeout(t)
    def connect(self, a): self.sock.connect(a)
    def close(self): self.sock.close()

    def send(self, data):
        gc.collect()
        junk = [str(i) * 3 for i in range(20)]
        return self.sock.send(data)

    def recv_into(self, buf):
        gc.collect()
        junk = [str(i) * 3 for i in range(20)]
        return self.sock.recv_into(buf)


pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()
context.load_cert_chain("/server.pem")
server = context.wrap_socket(Collecting(pool.socket()), server_side=True)
server.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, 1)
server.bind(("", PORT))
server.listen(1)
for attempt in range(2):
    try:
        conn, peer = server.accept()
    except OSError as e:
        print("handshake refused", e.errno)
        continue
    print("peer", peer[0], type(peer[1]).__name__)
    conn.settimeout(None)
    buf = bytearray(64)
    n = conn.recv_into(buf)
    conn.send(b"echo: " + buf[:n])
    conn.close()
print("served")
"""


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True, capture_output=True)


def make_certificates(tmp):
    """A test CA and a server certificate for localhost and 127.0.0.1 (RSA:
    the board's suites are ECDHE-RSA), and a second CA nobody trusts."""
    for ca in ("ca", "other_ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem",
                "-days", "30", "-subj", "/CN=Brasswick Test %s" % ca, cwd=tmp)
    with open(os.path.join(tmp, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
            "/CN=localhost", cwd=tmp)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.crt", "-days", "30", "-extfile", "ext.cnf", cwd=tmp)
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_crt_bundle.py"), "--out", "test_bundle.bin",
                    "ca.pem"], cwd=tmp, check=True)


def listens(port):
    """Whether a server takes connections on the port (a probe connection)."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class SServer:
    """openssl s_server answering each GET with its status page."""

    def __init__(self, tmp):
        self.port = peers.Peer("port").port
        self.proc = subprocess.Popen(["openssl", "s_server", "-accept", str(self.port), "-cert", "server.crt",
                                      "-key", "server.key", "-www", "-tls1_2"], cwd=tmp, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bh.wait_for(self.proc, lambda: listens(self.port), "openssl s_server", "its listener")

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def board(args, tmp, program, extra_files=(), sends=(), resets=2):
    image = os.path.join(tmp, "flash.bin")
    files = {"/code.py": program.encode()}
    files.update(extra_files)
    bh.make_image(args.bk_flash, image, files)
    run = bh.run_board(args.brasswick, image, ["--port-resets=%d" % resets], sends, cwd=tmp)
    return checked(run)


def checked(run):
    """The transcript of a run that ended normally."""
    text = run.transcript().decode("utf-8", "replace")
    if run.exit_code != 0:
        fail("the board exited with %d:\n%s\n%s" % (run.exit_code, text, run.stderr))
    return text


def client_program(port, cadata=None, hostname='"localhost"'):
    program = CLIENT.replace("PORT", str(port)).replace("HOSTNAME", hostname)
    return program.replace("CADATA", "context.load_verify_locations(cadata=%r)" % cadata if cadata else "")


def expect(what, transcript, *texts):
    for text in texts:
        if text not in transcript:
            fail("%s: the console lacks %r:\n%s" % (what, text, transcript))


def client_cases(args, tmp):
    server = SServer(tmp)
    try:
        with open(os.path.join(tmp, "ca.pem")) as f:
            ca = f.read()
        answer = "answer: b'HTTP/1.0 200 ok'"
        expect("cadata", board(args, tmp, client_program(server.port, ca)), answer)
        bundle = "-x509_crt_bundle=" + os.path.join(tmp, "test_bundle.bin")
        program = client_program(server.port)
        # The bundle verifies, and again after a soft reboot rebuilt its index.
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": program.encode()})
        run = bh.run_board(args.brasswick, image, ["--port-resets=3", bundle],
                           [(b"Use CTRL-D to reload.", b"\x04")], cwd=tmp)
        text = checked(run)
        if text.count(answer) != 2:
            fail("test bundle before and after a soft reboot:\n" + text)
        wrong = board(args, tmp, client_program(server.port, ca, '"wrong.example"'))
        expect("host name mismatch", wrong, "OSError -9984")
        unknown = board(args, tmp, client_program(server.port))
        expect("unknown root", unknown, "x509-crt-bundle:Failed to verify certificate", "OSError -12288")
    finally:
        server.stop()


class Clients:
    """openssl s_client runs beside a board's run, bounded by it (run_board's
    bound), not by wall time: what still runs once the run is over is
    ended."""

    def __init__(self):
        self.over = threading.Event()
        self.procs = []

    def wait_until_listening(self, port):
        """Until the board's server takes connections; that probe is the
        server's first connection, and its handshake fails."""
        while not self.over.is_set() and not listens(port):
            time.sleep(0.1)

    def run(self, cmd, data, cwd):
        proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
        self.procs.append(proc)
        if self.over.is_set():
            proc.kill()
        out, err = proc.communicate(data)
        return subprocess.CompletedProcess(cmd, proc.returncode, out, err)

    def end(self, thread):
        self.over.set()
        for proc in self.procs:
            bh.kill_board(proc)
        thread.join()


def server_cases(args, tmp):
    port = peers.Peer("port").port
    with open(os.path.join(tmp, "server.crt"), "rb") as f:
        pem = f.read()
    with open(os.path.join(tmp, "server.key"), "rb") as f:
        pem += f.read()
    results = {}

    runs = Clients()

    def clients():
        runs.wait_until_listening(port)
        # That probe was the first connection: its handshake fails.
        for name, extra in (("tls1_2", ["-tls1_2"]), ("tls1_3", ["-tls1_3"]),
                            ("rsa_kx", ["-tls1_2", "-cipher", "AES128-SHA"])):
            results[name] = runs.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-quiet"] + extra,
                                     b"hello board\n", tmp)

    thread = threading.Thread(target=clients)
    thread.start()
    program = SERVER.replace("PORT", str(port)).replace("range(3)", "range(4)")
    try:
        transcript = board(args, tmp, program, {"/server.pem": pem})
    finally:
        runs.end(thread)
    # s_client exits 0 only when the board ended the stream with a close
    # notification rather than cutting it.
    if b"echo: hello board" not in results["tls1_2"].stdout or results["tls1_2"].returncode != 0:
        fail("s_client -tls1_2 got %r / %r\n%s" % (results["tls1_2"].stdout, results["tls1_2"].stderr, transcript))
    for name in ("tls1_3", "rsa_kx"):
        if b"echo:" in results[name].stdout:
            fail("s_client %s was served" % name)
    expect("server", transcript, "server got b'hello board\\n'", "served")
    if transcript.count("handshake refused") != 3:
        fail("expected three refused handshakes (probe, TLS 1.3, RSA key exchange):\n" + transcript)


def collecting_server_case(args, tmp):
    """accept's peer address survives collections during the handshake."""
    port = peers.Peer("port").port
    with open(os.path.join(tmp, "server.crt"), "rb") as f:
        pem = f.read()
    with open(os.path.join(tmp, "server.key"), "rb") as f:
        pem += f.read()
    results = {}

    runs = Clients()

    def client():
        runs.wait_until_listening(port)
        results["s_client"] = runs.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-quiet",
                                        "-tls1_2"], b"hi\n", tmp)

    thread = threading.Thread(target=client)
    thread.start()
    try:
        transcript = board(args, tmp, COLLECTING_SERVER.replace("PORT", str(port)), {"/server.pem": pem})
    finally:
        runs.end(thread)
    expect("collecting server", transcript, "peer 127.0.0.1 int", "served")
    if b"echo: hi" not in results["s_client"].stdout:
        fail("s_client through the collecting server got %r\n%s" % (results["s_client"].stdout, transcript))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-tls-") as tmp:
        make_certificates(tmp)
        client_cases(args, tmp)
        server_cases(args, tmp)
        collecting_server_case(args, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
