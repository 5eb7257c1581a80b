"""A small RFB viewer for the display stream's tests and benchmark: the
version and security hand-shake, the client messages, and FramebufferUpdates
(Raw, Hextile and DesktopSize) decoded into a picture of pixel values.

It speaks over a plain TCP socket or over a websocket (binary frames whose
payloads form one byte stream).
"""
import socket
import struct
import time

DESKTOP_SIZE = -223


class Closed(Exception):
    """The board ended the stream."""


class TcpTransport:
    def __init__(self, port, timeout=20):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)

    def send(self, data):
        self.sock.sendall(data)

    def recv(self):
        try:
            data = self.sock.recv(65536)
        except ConnectionResetError:
            data = b""
        if not data:
            raise Closed()
        return data

    def settimeout(self, timeout):
        self.sock.settimeout(timeout)

    def close(self):
        self.sock.close()


class WebsocketTransport:
    def __init__(self, ws):
        self.ws = ws
        self.close_status = None

    def send(self, data):
        self.ws.send_binary(data)

    def recv(self):
        import websocket
        try:
            opcode, data = self.ws.recv_data(control_frame=True)
        except websocket.WebSocketConnectionClosedException:
            raise Closed()
        if opcode == websocket.ABNF.OPCODE_CLOSE:
            self.close_status = struct.unpack(">H", data[:2])[0] if len(data) >= 2 else None
            raise Closed()
        if opcode != websocket.ABNF.OPCODE_BINARY:
            raise AssertionError("the stream sends binary frames, not opcode %d" % opcode)
        return data

    def settimeout(self, timeout):
        self.ws.settimeout(timeout)

    def close(self):
        self.ws.close()


def tcp_viewer(port, timeout=20):
    """A viewer on the board's TCP port, once something listens there."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return RfbClient(TcpTransport(port))
        except OSError:
            if time.monotonic() >= deadline:
                raise AssertionError("nothing listens on the display stream's port %d" % port)
            time.sleep(0.1)


class RfbClient:
    def __init__(self, transport):
        self.t = transport
        self.buf = b""
        self.width = self.height = 0
        self.bpp = 32
        self.big_endian = False
        self.pixels = {}

    # --- bytes ---

    def read(self, n):
        while len(self.buf) < n:
            self.buf += self.t.recv()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def send(self, data):
        self.t.send(data)

    def nothing_arrives(self, seconds):
        """True when no byte arrives within `seconds`."""
        if self.buf:
            return False
        self.t.settimeout(seconds)
        try:
            self.buf += self.t.recv()
            return False
        except (socket.timeout, TimeoutError):
            return True
        except Exception as e:  # the websocket client's own time-out
            if type(e).__name__ == "WebSocketTimeoutException":
                return True
            raise
        finally:
            self.t.settimeout(20)

    def closed_by_board(self, timeout=10):
        """True when the board ends the stream within `timeout` seconds
        (anything sent before that is dropped)."""
        deadline = time.monotonic() + timeout
        self.t.settimeout(timeout)
        try:
            while time.monotonic() < deadline:
                self.buf += self.t.recv()
        except Closed:
            return True
        except (socket.timeout, TimeoutError):
            return False
        return False

    # --- hand-shake ---

    def handshake(self, version=b"RFB 003.008\n", security=1):
        """Answers the ServerInit as (width, height, pixel format bytes, name)."""
        server = self.read(12)
        assert server == b"RFB 003.008\n", server
        self.send(version)
        minor = int(version[8:11])
        if minor >= 7:
            types = self.read(2)
            assert types == b"\x01\x01", types
            self.send(bytes([security]))
            if minor >= 8:
                assert self.read(4) == b"\x00\x00\x00\x00"
        else:
            assert self.read(4) == b"\x00\x00\x00\x01"
        self.send(b"\x01")
        head = self.read(24)
        self.width, self.height = struct.unpack(">HH", head[:4])
        pf = head[4:20]
        self.bpp = pf[0]
        self.big_endian = pf[2] != 0
        name = self.read(struct.unpack(">I", head[20:24])[0])
        return self.width, self.height, pf, name

    # --- client messages ---

    def set_encodings(self, *encodings):
        self.send(struct.pack(">BxH", 2, len(encodings)) + b"".join(struct.pack(">i", e) for e in encodings))

    def set_pixel_format(self, bpp, depth, big_endian, true_colour, maxes, shifts):
        self.send(struct.pack(">Bxxx BBBB HHH BBB xxx", 0, bpp, depth, big_endian, true_colour, *maxes, *shifts))
        self.bpp = bpp
        self.big_endian = bool(big_endian)

    def request(self, incremental=False):
        self.send(struct.pack(">BBHHHH", 3, incremental, 0, 0, max(self.width, 1), max(self.height, 1)))

    def key(self, keysym, down):
        self.send(struct.pack(">BBxxI", 4, down, keysym))

    def type_keys(self, text, pause=0.05):
        """Types as a person would, `pause` seconds between keys."""
        for ch in text:
            keysym = 0xFF0D if ch == "\r" else ord(ch)
            self.key(keysym, 1)
            self.key(keysym, 0)
            time.sleep(pause)

    # --- updates ---

    def _pixel(self, data):
        return int.from_bytes(data, "big" if self.big_endian else "little")

    def read_update(self):
        """One FramebufferUpdate into self.pixels; answers its rectangles as
        (x, y, w, h, encoding, hextile subencodings)."""
        head = self.read(4)
        assert head[0] == 0, "not a FramebufferUpdate: %r" % head
        count = struct.unpack(">H", head[2:])[0]
        rects = []
        pb = self.bpp // 8
        for _ in range(count):
            x, y, w, h, enc = struct.unpack(">HHHHi", self.read(12))
            subs = []
            if enc == DESKTOP_SIZE:
                self.width, self.height = w, h
            elif enc == 0:
                data = self.read(w * h * pb)
                for j in range(h):
                    for i in range(w):
                        at = (j * w + i) * pb
                        self.pixels[(x + i, y + j)] = self._pixel(data[at:at + pb])
            elif enc == 5:
                self._hextile(x, y, w, h, pb, subs)
            else:
                raise AssertionError("unexpected encoding %d" % enc)
            rects.append((x, y, w, h, enc, subs))
        return rects

    def _hextile(self, x, y, w, h, pb, subs):
        bg = fg = 0
        for ty in range(0, h, 16):
            for tx in range(0, w, 16):
                tw, th = min(16, w - tx), min(16, h - ty)
                sub = self.read(1)[0]
                subs.append(sub)
                if sub & 1:
                    data = self.read(tw * th * pb)
                    for j in range(th):
                        for i in range(tw):
                            at = (j * tw + i) * pb
                            self.pixels[(x + tx + i, y + ty + j)] = self._pixel(data[at:at + pb])
                    continue
                if sub & 2:
                    bg = self._pixel(self.read(pb))
                if sub & 4:
                    fg = self._pixel(self.read(pb))
                for j in range(th):
                    for i in range(tw):
                        self.pixels[(x + tx + i, y + ty + j)] = bg
                if sub & 8:
                    for _ in range(self.read(1)[0]):
                        colour = self._pixel(self.read(pb)) if sub & 16 else fg
                        xy, wh = self.read(2)
                        for j in range((xy & 15), (xy & 15) + (wh & 15) + 1):
                            for i in range(xy >> 4, (xy >> 4) + (wh >> 4) + 1):
                                self.pixels[(x + tx + i, y + ty + j)] = colour

    def close(self):
        self.t.close()
