# A Ctrl-C while the wrapped socket's own recv_into or send waits inside a
# read or write of the TLS stream (json.load, json.dump) reaches the program
# as KeyboardInterrupt, not as an I/O error.
# board: args -x509_crt_bundle={pki}/testroots.bin
# board: peer tls-rev REV_PORT
# board: lib socket_like
# board: send-after "waiting in recv_into" "\x03"
# board: send-after "waiting in send" "\x03"
import hostnetwork
import json
import socketpool
import ssl
import time
from socket_like import SocketLike

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
context = ssl.create_default_context()


class Waiting(SocketLike):
    site = None

    def wait_if(self, site):
        if site == self.site:
            print("waiting in", site)
            while True:
                time.sleep(0.01)

    def send(self, view):
        self.wait_if("send")
        return self.sock.send(view)

    def recv_into(self, view):
        self.wait_if("recv_into")
        return self.sock.recv_into(view)


for site, use in (("recv_into", lambda tls: json.load(tls)), ("send", lambda tls: json.dump([1] * 100, tls))):
    w = Waiting(pool.socket())
    tls = context.wrap_socket(w, server_hostname="localhost")
    tls.connect(("127.0.0.1", REV_PORT))
    w.site = site
    try:
        use(tls)
        print(site, "ended")
    except KeyboardInterrupt:
        print(site, "KeyboardInterrupt")
    except OSError as e:
        print(site, "OSError", e.errno)
    w.site = None
    tls.close()
    w.close()
print("done")
