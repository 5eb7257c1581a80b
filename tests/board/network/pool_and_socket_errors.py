# The pool accepts only the host network, sockets refuse what they cannot
# do, and a closed socket stays harmless to close again.
import hostnetwork
import socketpool

for radio in (None, 1, "eth0", 1.5, object()):
    try:
        socketpool.SocketPool(radio)
    except ValueError as e:
        print("ValueError:", e)
for args in ((), (hostnetwork.HostNetwork(), 2)):
    try:
        socketpool.SocketPool(*args)
    except TypeError:
        print("TypeError for", len(args), "arguments")
try:
    hostnetwork.HostNetwork(1)
except TypeError:
    print("HostNetwork takes no arguments")

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
print(pool.AF_INET, pool.SOCK_STREAM, pool.SOCK_DGRAM, pool.SOL_SOCKET, pool.SO_REUSEADDR, pool.EAI_NONAME)
try:
    pool.socket(pool.AF_INET6)
except NotImplementedError as e:
    print("NotImplementedError:", e)

udp = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
tcp = pool.socket()
print("types", tcp.type, udp.type, type(tcp).__name__)
udp.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, True)
udp.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, b"\x01\x00\x00\x00")
try:
    udp.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, 1.5)
except TypeError:
    print("setsockopt wants an int or a buffer")

buf = bytearray(4)
print("empty buffer", tcp.recv_into(bytearray(0)))
try:
    tcp.recv_into(buf, 5)
except ValueError as e:
    print("ValueError:", e)
for call in (lambda: tcp.connect(("127.0.0.1", -1)), lambda: udp.sendto(b"x", ("127.0.0.1", -1)),
             lambda: tcp.bind(("", -1))):
    try:
        call()
    except ValueError as e:
        print("ValueError:", e)
try:
    tcp.send(b"x")
except BrokenPipeError:
    print("send before connect: BrokenPipeError")

print(pool.getaddrinfo("127.0.0.1", 8080, proto=6))
try:
    pool.getaddrinfo("no-such-host.invalid", 80)
except pool.gaierror as e:
    print("gaierror", e.args, isinstance(e, OSError))
try:
    pool.getaddrinfo(b"127.0.0.1", 80)
except TypeError:
    print("getaddrinfo wants a str host")

tcp.close()
for name, call in (("send", lambda: tcp.send(b"x")), ("recv_into", lambda: tcp.recv_into(buf)),
                   ("accept", tcp.accept), ("sendall", lambda: tcp.sendall(b"x"))):
    try:
        call()
    except OSError as e:
        print(name, "on a closed socket:", e.errno)
tcp.close()
tcp.settimeout(2.5)
# A time-out with no count of milliseconds is refused, not taken as 0.
for value in (float("nan"), float("inf"), float("-inf")):
    try:
        tcp.settimeout(value)
        print("settimeout", value, "accepted")
    except ValueError as e:
        print("settimeout", value, e)
with udp as u:
    print("context gives the socket", u is udp)
udp.close()
print("done")
