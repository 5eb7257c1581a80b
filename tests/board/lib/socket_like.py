# A Python object with a stream socket's methods over a real socket, for
# programs that hand ssl a socket-like object of their own.


class SocketLike:
    type = 1

    def __init__(self, sock):
        self.sock = sock

    def accept(self): pass
    def bind(self, a): pass
    def listen(self, b): pass
    def setsockopt(self, *a): pass
    def settimeout(self, t): pass
    def close(self): self.sock.close()
    def connect(self, address): self.sock.connect(address)
