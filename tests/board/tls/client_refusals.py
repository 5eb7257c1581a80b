# Handshakes a client must refuse: a server of a root in no bundle (the
# bundle's message, then its OSError), a certificate for another host name,
# a TLS 1.3-only server, a server without ECDHE suites.
# board: args -x509_crt_bundle={pki}/testroots.bin
# board: peer tls-rev-other OTHER_PORT
# board: peer tls-rev REV_PORT
# board: peer tls-rev-tls13 TLS13_PORT
# board: peer tls-rev-rsa-kx RSA_KX_PORT
import hostnetwork
import socketpool
import ssl

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()


def attempt(what, port, host="localhost"):
    sock = pool.socket()
    tls = context.wrap_socket(sock, server_hostname=host)
    try:
        tls.connect(("127.0.0.1", port))
        print(what, "connected")
    except OSError as e:
        print(what, "refused:", e.errno)
    tls.close()
    print("  TLS socket closed, plain socket still usable:", sock.send(b"") == 0)
    sock.close()


attempt("untrusted root", OTHER_PORT)
attempt("other host name", REV_PORT, "wrong.example")
attempt("TLS 1.3 only", TLS13_PORT)
attempt("no ECDHE suite", RSA_KX_PORT)
