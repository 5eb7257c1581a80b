# TLS clients against openssl s_server: verified through the root bundle
# (a leaf signed by a bundle root, a chain that holds the root itself, a
# root with an elliptic-curve key) and through CA data, with a client
# certificate for a server that asks for one.
# board: peer tls-rev REV_PORT
# board: peer tls-rev-chain CHAIN_PORT
# board: peer tls-rev-ec EC_PORT
# board: peer tls-rev-mutual MUTUAL_PORT
# board: args -x509_crt_bundle={pki}/testroots.bin
# board: pki-file /root.pem root.pem
# board: pki-file /client.pem client.pem
# board: pki-file /client.key client.key
import hostnetwork
import socketpool
import ssl

pool = socketpool.SocketPool(hostnetwork.HostNetwork())


def exchange(context, port, text=b"hello, tls\n"):
    tls = context.wrap_socket(pool.socket(), server_hostname="localhost")
    tls.connect(("127.0.0.1", port))
    tls.send(text)
    got = b""
    buf = bytearray(5)
    while not got.endswith(b"\n"):
        got += buf[:tls.recv_into(buf)]
    tls.close()
    return got


bundle = ssl.create_default_context()
print("bundle, leaf:", exchange(bundle, REV_PORT))
print("bundle, chain with its root:", exchange(bundle, CHAIN_PORT))
print("bundle, EC root:", exchange(bundle, EC_PORT))

with open("/root.pem") as f:
    own = ssl.SSLContext()
    own.load_verify_locations(cadata=f.read())
print("cadata:", exchange(own, REV_PORT))
try:
    exchange(own, EC_PORT)
except OSError as e:
    print("cadata lacks the EC root:", e.errno)
own.set_default_verify_paths()
print("bundle again:", exchange(own, EC_PORT))

try:
    exchange(bundle, MUTUAL_PORT)
except OSError as e:
    print("no client certificate:", e.errno)
bundle.load_cert_chain("/client.pem", keyfile="/client.key")
print("client certificate:", exchange(bundle, MUTUAL_PORT))
line = b"0123456789" * 1000
print("10 kB line:", exchange(bundle, REV_PORT, line + b"\n") == b"9876543210" * 1000 + b"\n")
