# What the ssl module refuses before any handshake.
import hostnetwork
import socketpool
import ssl

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()
print(type(context).__name__, context.check_hostname, isinstance(ssl.SSLContext(), ssl.SSLContext))


def attempt(what, call):
    try:
        call()
        print(what, "accepted")
    except Exception as e:
        print(what, type(e).__name__ + ":", e)


class NoSetsockopt:
    type = 1

    def accept(self): pass
    def bind(self, a): pass
    def close(self): pass
    def connect(self, a): pass
    def listen(self, b): pass
    def recv_into(self, b): pass
    def send(self, b): pass
    def settimeout(self, t): pass


udp = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
attempt("datagram socket", lambda: context.wrap_socket(udp, server_hostname="localhost"))
attempt("object without setsockopt", lambda: context.wrap_socket(NoSetsockopt(), server_hostname="localhost"))
attempt("cafile", lambda: context.load_verify_locations(cafile="/ca.pem"))
attempt("capath", lambda: context.load_verify_locations(capath="/certs"))
attempt("no arguments", lambda: context.load_verify_locations())
attempt("empty cadata", lambda: context.load_verify_locations(cadata=""))
attempt("cadata bytes", lambda: context.load_verify_locations(cadata=b"x"))
tcp = pool.socket()
attempt("server side with a host name", lambda: context.wrap_socket(tcp, server_side=True, server_hostname="x"))
attempt("client without a host name", lambda: context.wrap_socket(tcp))
attempt("missing certificate file", lambda: context.load_cert_chain("/nothing.pem"))
context.check_hostname = False
plain = context.wrap_socket(tcp)
print("without check_hostname:", type(plain).__name__)
plain.close()
plain.close()
attempt("send after close", lambda: plain.send(b"x"))
attempt("recv_into after close", lambda: plain.recv_into(bytearray(4)))
with open("/bad.pem", "w") as f:
    f.write("not a certificate")
context.load_cert_chain("/bad.pem")
attempt("bad certificate data", lambda: context.wrap_socket(pool.socket(), server_side=True))
