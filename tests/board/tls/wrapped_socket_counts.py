# Any object with a socket's methods can carry TLS; one whose send or
# recv_into claims more bytes than it was handed fails the connection with
# EIO instead of moving bytes that do not exist.
# board: args -x509_crt_bundle={pki}/testroots.bin
# board: peer tls-rev REV_PORT
# board: lib socket_like
import hostnetwork
import socketpool
import ssl
from socket_like import SocketLike

pool = socketpool.SocketPool(hostnetwork.HostNetwork())


class Boasting(SocketLike):
    def __init__(self, boast_send, boast_recv):
        super().__init__(pool.socket())
        self.boast_send = boast_send
        self.boast_recv = boast_recv

    def send(self, data):
        n = self.sock.send(data)
        return n + 100000 if self.boast_send else n

    def recv_into(self, buf):
        n = self.sock.recv_into(buf)
        return n + 100000 if self.boast_recv and n else n


context = ssl.create_default_context()
for boast_send, boast_recv in ((False, False), (True, False), (False, True)):
    wrapped = Boasting(boast_send, boast_recv)
    tls = context.wrap_socket(wrapped, server_hostname="localhost")
    try:
        tls.connect(("127.0.0.1", REV_PORT))
        tls.send(b"honest\n")
        buf = bytearray(16)
        print("send boasts", boast_send, "recv boasts", boast_recv, "->", bytes(buf[:tls.recv_into(buf)]))
    except OSError as e:
        print("send boasts", boast_send, "recv boasts", boast_recv, "-> OSError", e.errno)
    tls.close()
    # After a failed handshake the wrapped socket is still open.
    wrapped.close()
