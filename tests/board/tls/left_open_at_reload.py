# A TLS socket left open at the end of a run is closed by the clean-up's sweep
# (its finaliser sends the close notification through the wrapped socket);
# the next run after Ctrl-D reaches the same one-connection server again.
# board: args -x509_crt_bundle={pki}/testroots.bin
# board: peer tls-rev REV_PORT
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import hostnetwork
import socketpool
import ssl

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
tls = ssl.create_default_context().wrap_socket(pool.socket(), server_hostname="localhost")
tls.connect(("127.0.0.1", REV_PORT))
tls.send(b"left open\n")
buf = bytearray(16)
print(bytes(buf[:tls.recv_into(buf)]))
