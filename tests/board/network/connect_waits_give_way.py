# A connect to a peer that never answers (a listener whose queue is full)
# waits for it as a receive does: Ctrl-C raises KeyboardInterrupt there,
# and a time-out ends it with ETIMEDOUT after that much simulated time.  A
# peer that refuses answers at once; a non-blocking socket's connect fails
# with ETIMEDOUT even when the host has finished the handshake meanwhile.
# board: peer tcp-full FULL_PORT
# board: peer tcp-echo ECHO_PORT
# board: peer port FREE_PORT
# board: send-after "connecting" "\x03"
import errno
import hostnetwork
import socketpool
import time

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
try:
    print("connecting")
    s.connect(("127.0.0.1", FULL_PORT))
    print("never: connected")
except KeyboardInterrupt:
    print("KeyboardInterrupt in connect")
s.close()
s = pool.socket()
s.settimeout(0.5)
start = time.monotonic()
try:
    s.connect(("127.0.0.1", FULL_PORT))
    print("never: connected")
except OSError as e:
    print("timed out:", e.errno == errno.ETIMEDOUT, "after 0.5 s:", round(time.monotonic() - start, 1))
s.close()
s = pool.socket()
try:
    s.connect(("127.0.0.1", FREE_PORT))
    print("never: connected")
except OSError as e:
    print("refused:", e.errno == errno.ECONNREFUSED)
s.close()
s = pool.socket()
s.setblocking(False)
try:
    s.connect(("127.0.0.1", ECHO_PORT))
    print("never: connected")
except OSError as e:
    print("non-blocking:", e.errno == errno.ETIMEDOUT)
s.close()
