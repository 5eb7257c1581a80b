"""Host peers for board tests that use the network: small servers on
127.0.0.1, each in a thread of the harness, on a free port.

    tcp-echo   sends back every byte it receives, per connection
    tcp-bye    sends b"bye" on each connection, then closes it
    tcp-silent accepts each connection and never reads from it or writes to
               it: a send waits once the buffers are full, a recv for ever
    tcp-full   a listener whose queue is full and which never accepts: a
               connect to it is never answered
    udp-echo   sends every datagram back to its sender
    port       nothing listens: a free port for the board to serve on
    tls-*      `openssl s_server -rev` (each line sent back reversed) with the
               TLS tests' certificates (test_pki.py), as TLS_SERVERS lists
"""
import os
import re
import socket
import socketserver
import subprocess
import threading

import test_pki

# s_server options of each TLS peer; the files are test_pki's.
TLS_SERVERS = {
    "tls-rev": ["-cert", "server.pem"],
    "tls-rev-chain": ["-cert", "server.pem", "-cert_chain", "root.pem"],
    "tls-rev-ec": ["-cert", "server-ec.pem"],
    "tls-rev-other": ["-cert", "server-other.pem"],
    "tls-rev-mutual": ["-cert", "server.pem", "-Verify", "1", "-CAfile", "root.pem"],
    "tls-rev-tls13": ["-cert", "server.pem", "-tls1_3"],
    "tls-rev-rsa-kx": ["-cert", "server.pem", "-tls1_2", "-cipher", "AES128-SHA256:AES256-GCM-SHA384"],
}


def held_port():
    """A socket bound to a free port on 127.0.0.1 and kept bound: a port let
    go between its pick and the board's bind could be picked meanwhile by a
    test running beside this one.  Both sockets reuse addresses (the board's
    always do), so the board can still bind and listen on it."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    return s


# What openssl s_server says once it accepts, with its port.
ACCEPTING = re.compile(rb"ACCEPT 127\.0\.0\.1:(\d+)\n")


class _TlsServer:
    """openssl s_server on a port it picks itself (so no other test can take
    it first), once it accepts."""

    def __init__(self, options):
        self.proc = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:0", "-key", "server.key",
                                      "-rev"] + options, cwd=test_pki.pki_dir(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # Waited for as long as it computes or writes (board_harness, imported
        # here: it imports this module).
        import board_harness
        out = board_harness.read_console_until(self.proc, ACCEPTING.search, "openssl s_server's start")
        self.port = int(ACCEPTING.search(out)[1])
        # Keep draining its output so that it never blocks on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while os.read(self.proc.stdout.fileno(), 4096):
            pass

    def shutdown(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def server_close(self):
        pass


class _TcpEcho(socketserver.BaseRequestHandler):
    def handle(self):
        while True:
            data = self.request.recv(65536)
            if not data:
                return
            self.request.sendall(data)


class _TcpBye(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.sendall(b"bye")


class _TcpSilent(socketserver.BaseRequestHandler):
    def handle(self):
        self.server.stopped.wait()


class _TcpFull:
    """A listener with a queue of one, which its own connection fills: the
    host drops the next connection's handshake, and goes on dropping it."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.filler = socket.create_connection(("127.0.0.1", self.port))

    def shutdown(self):
        pass

    def server_close(self):
        self.filler.close()
        self.listener.close()


class _UdpEcho(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        sock.sendto(data, self.client_address)


class _ThreadingTcp(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Peer:
    """A running peer; `port` is where it listens."""

    def __init__(self, kind):
        self.server = None
        self.held = None
        if kind == "tcp-echo":
            self.server = _ThreadingTcp(("127.0.0.1", 0), _TcpEcho)
        elif kind == "tcp-bye":
            self.server = _ThreadingTcp(("127.0.0.1", 0), _TcpBye)
        elif kind == "tcp-silent":
            self.server = _ThreadingTcp(("127.0.0.1", 0), _TcpSilent)
            self.server.stopped = threading.Event()
        elif kind == "tcp-full":
            self.server = _TcpFull()
            self.port = self.server.port
            return
        elif kind == "udp-echo":
            self.server = socketserver.UDPServer(("127.0.0.1", 0), _UdpEcho)
        elif kind == "port":
            self.held = held_port()
            self.port = self.held.getsockname()[1]
            return
        elif kind in TLS_SERVERS:
            self.server = _TlsServer(TLS_SERVERS[kind])
            self.port = self.server.port
            return
        else:
            raise ValueError("unknown peer %r" % kind)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.held is not None:
            self.held.close()
        if self.server is not None:
            stopped = getattr(self.server, "stopped", None)
            if stopped is not None:
                stopped.set()
            self.server.shutdown()
            self.server.server_close()
