# A bytearray a socket receives into keeps its size until the receive
# returns: the code a sound's read runs on the output's thread, while the
# program's receive waits for the peer, grows it (BufferError) and then
# sends what the receive gets.  Every byte received lands in the buffer.
# The same for a TLS receive, whose socket waits for the output's code.
# board: args -x509_crt_bundle={pki}/testroots.bin
# board: peer tcp-echo ECHO_PORT
# board: peer tls-rev REV_PORT
# board: lib ram_block_device
# board: lib audio_read_hook
# board: lib socket_like
import board
import hostnetwork
import socketpool
import ssl
import time
from audio_read_hook import mount_sound
from socket_like import SocketLike

device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
pool = socketpool.SocketPool(hostnetwork.HostNetwork())


def grow_then_send(buf, send, seen):
    def hook():
        for view in (buf, memoryview(buf)[2:]):
            try:
                view.extend(b"\x01" * 4096) if view is buf else buf.append(1)
                seen.append("done")
            except Exception as e:
                seen.append("%s: %s" % (type(e).__name__, e))
        send()

    return hook


def receive(name, sock, send, receive_into):
    buf = bytearray(8)
    seen = []
    device.hook = grow_then_send(buf, send, seen)
    n = receive_into(sock, buf)
    print(name, "|", seen, "|", n, bytes(buf[:8]), "| length", len(buf))


tcp = pool.socket()
tcp.connect(("127.0.0.1", ECHO_PORT))
receive("TCP recv_into", tcp, lambda: tcp.send(b"echoed!!"), lambda s, b: s.recv_into(b))
receive("TCP recvfrom_into", tcp, lambda: tcp.send(b"again..."), lambda s, b: s.recvfrom_into(b)[0])
tcp.close()


class WaitsForTheHook(SocketLike):
    """Receives only once the output's code has run (and sent nothing)."""
    seen = None

    def send(self, data):
        return self.sock.send(data)

    def recv_into(self, buf):
        while self.seen is not None and not self.seen:
            time.sleep(0.01)
        return self.sock.recv_into(buf)


wrapped = WaitsForTheHook(pool.socket())
tls = ssl.create_default_context().wrap_socket(wrapped, server_hostname="localhost")
tls.connect(("127.0.0.1", REV_PORT))
tls.send(b"reversed\n")


def tls_receive(s, buf):
    wrapped.seen = []
    device.hook = grow_then_send(buf, lambda: None, wrapped.seen)
    return s.recv_into(buf)


buf = bytearray(8)
print("TLS recv_into |", tls_receive(tls, buf), bytes(buf[:8]), "| length", len(buf), "|", wrapped.seen)
tls.close()
i2s.deinit()
