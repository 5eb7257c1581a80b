# The wrapped socket's send and recv_into run inside the TLS library.  Each
# row arms one of them at one phase of a connection and makes it close the
# TLS socket calling it, drop every reference to it, call into it again, or
# raise an OSError whose errno cannot be read:
# the row prints the OSError or the normal result, and the views the methods
# were lent (and views made from them) are released once the call is over.
# board: args -x509_crt_bundle={pki}/testroots.bin
# board: peer tls-rev REV_PORT
# board: lib socket_like
import gc
import hostnetwork
import socketpool
import ssl
from socket_like import SocketLike

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()


class BadErrno(OSError):
    @property
    def errno(self):
        raise KeyError("errno")


class Hooked(SocketLike):
    def __init__(self, site, action):
        super().__init__(pool.socket())
        self.site = site
        self.action = action
        self.armed = False
        self.fired = None
        self.tls = None
        self.kept = []

    def hook(self, site, view):
        self.kept += [view, view[1:], view.cast("b"), memoryview(view)]
        if not self.armed or site != self.site:
            return
        self.armed = False
        self.fired = "fired"
        if self.action == "close":
            self.tls.close()
        elif self.action == "drop":
            self.tls = None
            gc.collect()
        elif self.action == "raise":
            raise BadErrno()
        else:
            try:
                self.tls.send(b"x")
            except OSError as e:
                self.fired = "inner OSError %d" % e.errno

    def send(self, view):
        self.hook("send", view)
        return self.sock.send(view)

    def recv_into(self, view):
        self.hook("recv_into", view)
        return self.sock.recv_into(view)


def released(views):
    for v in views:
        try:
            v[0]
            return "a view still reads"
        except ValueError:
            pass
        except IndexError:
            return "a view still reads"
    return "views released"


def run(phase, site, action):
    w = Hooked(site, action)
    tls = w.tls = context.wrap_socket(w, server_hostname="localhost")
    buf = bytearray(16)
    try:
        w.armed = phase == "handshake"
        tls.connect(("127.0.0.1", REV_PORT))
        w.armed = phase == "send"
        tls.send(b"hello\n")
        w.armed = phase == "recv"
        result = bytes(buf[:tls.recv_into(buf)])
        w.armed = phase == "close"
        tls.close()
        result = "ok %r" % result
    except BadErrno:
        result = "BadErrno"
    except OSError as e:
        result = "OSError %d" % e.errno
    tls.close()
    w.close()
    print(phase, site, action, "->", result, w.fired, released(w.kept))


for phase, site in (("handshake", "send"), ("handshake", "recv_into"), ("send", "send"), ("recv", "recv_into"),
                    ("close", "send")):
    for action in ("close", "drop", "reenter", "raise"):
        run(phase, site, action)
gc.collect()

# A view kept past its call, used every way a memoryview is.
w = Hooked("send", "none")
w.tls = context.wrap_socket(w, server_hostname="localhost")
w.tls.connect(("127.0.0.1", REV_PORT))
w.tls.close()
w.close()
v = w.kept[0]


def store(view):
    view[0] = 1


uses = (("len", lambda: len(v)), ("item", lambda: v[0]), ("store", lambda: store(v)),
        ("slice", lambda: v[1:]), ("cast", lambda: v.cast("H")), ("bytes", lambda: bytes(v)),
        ("memoryview", lambda: memoryview(v)), ("iter", lambda: list(v)), ("compare", lambda: v == b""),
        ("hex", lambda: v.hex()), ("bool", lambda: bool(v)), ("concat", lambda: b"ab" + v))
for name, use in uses:
    try:
        print(name, use())
    except ValueError as e:
        print(name, "ValueError", e)
