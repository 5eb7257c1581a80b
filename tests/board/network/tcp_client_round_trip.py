# A TCP client against host peers: a round trip through an echo server, the
# error numbers of waits that find nothing, a peer's close, and select and
# poll reporting the socket.
# board: peer tcp-echo ECHO_PORT
# board: peer tcp-bye BYE_PORT
import hostnetwork
import select
import socketpool

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
s.connect(("127.0.0.1", ECHO_PORT))
s.sendall(b"hello, echo")
buf = bytearray(64)
n = s.recv_into(buf)
print("echoed", bytes(buf[:n]))
print("send counts", s.send(b"0123456789"))
got = b""
while len(got) < 10:
    n = s.recv_into(buf, 4)
    got += buf[:n]
print("in pieces of at most 4:", got)

poller = select.poll()
poller.register(s, select.POLLIN | select.POLLOUT)
print("poll, nothing to read:", poller.poll(0) == [(s, select.POLLOUT)])
s.send(b"x")
while not select.select([s], [], [], 1.0)[0]:
    pass
print("select readable, writable:", select.select([s], [s], [], 0) == ([s], [s], []))
print("poll both:", poller.poll(0) == [(s, select.POLLIN | select.POLLOUT)])
s.recv_into(buf)

s.setblocking(False)
try:
    s.recv_into(buf)
except OSError as e:
    print("non-blocking, no data:", e.errno)
s.settimeout(0.5)
try:
    s.recv_into(buf)
except OSError as e:
    print("time-out 0.5 s, no data:", e.errno)
s.close()

blocking = pool.socket()
blocking.connect(("127.0.0.1", BYE_PORT))
parts = []
while True:
    n = blocking.recv_into(buf)
    parts.append(bytes(buf[:n]))
    if n == 0:
        break
print("blocking, peer closed:", parts)
blocking.close()

quick = pool.socket()
quick.connect(("127.0.0.1", BYE_PORT))
quick.setblocking(False)
while not select.select([quick], [], [], 1.0)[0]:
    pass
print("first", bytes(buf[:quick.recv_into(buf)]))
# The peer's close makes the socket readable once it has arrived.
while not select.select([quick], [], [], 1.0)[0]:
    pass
try:
    quick.recv_into(buf)
except OSError as e:
    print("non-blocking, peer closed:", e.errno)
quick.close()
