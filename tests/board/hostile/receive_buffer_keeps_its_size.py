# A bytearray a socket receives into keeps its size until the receive
# returns: the code a sound's read runs on the output's thread, while the
# program's receive waits for the peer, grows it (BufferError) and then
# sends what the receive gets.  Every byte received lands in the buffer.
# board: peer tcp-echo ECHO_PORT
# board: lib ram_block_device
# board: lib audio_read_hook
import board
import hostnetwork
import socketpool
from audio_read_hook import mount_sound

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
i2s.deinit()
