# A port number outside 0-65535 is refused before any socket call, the same
# way for bind, connect, sendto and getaddrinfo: it would otherwise be taken
# modulo 65536 and bind or reach another port.
import hostnetwork
import socketpool

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
calls = (
    ("bind", lambda s, port: s.bind(("127.0.0.1", port)), pool.SOCK_STREAM),
    ("connect", lambda s, port: s.connect(("127.0.0.1", port)), pool.SOCK_STREAM),
    ("sendto", lambda s, port: s.sendto(b"x", ("127.0.0.1", port)), pool.SOCK_DGRAM),
    ("getaddrinfo", lambda s, port: pool.getaddrinfo("127.0.0.1", port), pool.SOCK_STREAM),
)
for name, call, kind in calls:
    for port in (-1, 65536, 65536 + 80, 2**31 - 1):
        with pool.socket(pool.AF_INET, kind) as s:
            try:
                call(s, port)
                print(name, port, "accepted")
            except (ValueError, OverflowError, OSError) as e:
                print(name, port, type(e).__name__, e)
print("getaddrinfo 65535", pool.getaddrinfo("127.0.0.1", 65535)[0][4])
