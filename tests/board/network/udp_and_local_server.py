# UDP through a host echo server, and a TCP server on the board reached by
# a client socket of the same program: an accepted socket starts
# non-blocking, and both ends see each other's addresses.
# board: peer udp-echo ECHO_PORT
# board: peer port FREE_PORT
import hostnetwork
import socketpool

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
udp = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
print("sent", udp.sendto(b"datagram", ("127.0.0.1", ECHO_PORT)))
buf = bytearray(32)
n, source = udp.recvfrom_into(buf)
print("received", n, bytes(buf[:n]), "from the echo server:", source == ("127.0.0.1", ECHO_PORT))
udp.settimeout(0)
try:
    udp.recvfrom_into(buf)
except OSError as e:
    print("nothing waiting:", e.errno)
udp.close()

server = pool.socket()
server.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, 1)
server.bind(("", FREE_PORT))
server.listen(1)
server.setblocking(False)
try:
    server.accept()
except OSError as e:
    print("accept with nobody waiting:", e.errno)
server.setblocking(True)
client = pool.socket()
client.connect(("127.0.0.1", FREE_PORT))
conn, peer = server.accept()
print("peer is 127.0.0.1:", peer[0] == "127.0.0.1", type(peer[1]).__name__)
try:
    conn.recv_into(buf)
except OSError as e:
    print("accepted socket starts non-blocking:", e.errno)
client.sendall(b"ping")
conn.settimeout(None)
n = conn.recv_into(buf)
print("server got", bytes(buf[:n]))
conn.sendall(b"pong")
n = client.recv_into(buf)
print("client got", bytes(buf[:n]))
conn.close()
print("client sees the close:", client.recv_into(buf))
client.close()
server.close()
