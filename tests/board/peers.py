"""Host peers for board tests that use the network: small servers on
127.0.0.1, each in a thread of the harness, on a free port.

    tcp-echo   sends back every byte it receives, per connection
    tcp-bye    sends b"bye" on each connection, then closes it
    udp-echo   sends every datagram back to its sender
    port       nothing listens: a free port for the board to serve on
"""
import socket
import socketserver
import threading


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
        if kind == "tcp-echo":
            self.server = _ThreadingTcp(("127.0.0.1", 0), _TcpEcho)
        elif kind == "tcp-bye":
            self.server = _ThreadingTcp(("127.0.0.1", 0), _TcpBye)
        elif kind == "udp-echo":
            self.server = socketserver.UDPServer(("127.0.0.1", 0), _UdpEcho)
        elif kind == "port":
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                self.port = s.getsockname()[1]
            return
        else:
            raise ValueError("unknown peer %r" % kind)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
