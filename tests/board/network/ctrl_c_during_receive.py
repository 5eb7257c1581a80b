# Ctrl-C while a blocking receive or a poll waits raises KeyboardInterrupt,
# for TCP and for UDP; the socket stays usable.
# board: peer tcp-echo ECHO_PORT
# board: send-after "waiting for TCP" "\x03"
# board: send-after "waiting for UDP" "\x03"
# board: send-after "waiting in poll" "\x03"
# board: send-after "waiting again" "\x03"
import hostnetwork
import select
import socketpool

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
s.connect(("127.0.0.1", ECHO_PORT))
buf = bytearray(8)
try:
    print("waiting for TCP")
    s.recv_into(buf)
except KeyboardInterrupt:
    print("KeyboardInterrupt in recv_into")
s.sendall(b"still")
print(bytes(buf[:s.recv_into(buf)]))
u = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
u.bind(("127.0.0.1", 0))
try:
    print("waiting for UDP")
    u.recvfrom_into(buf)
except KeyboardInterrupt:
    print("KeyboardInterrupt in recvfrom_into")
p = select.poll()
p.register(u, select.POLLIN)
try:
    print("waiting in poll")
    p.poll()
except KeyboardInterrupt:
    print("KeyboardInterrupt in poll")
print("waiting again")
s.recv_into(buf)
