#!/usr/bin/env python3
"""A client that never reads holds the board for one send time-out at most.
Each send path meets such a client: the websocket console's output frames
and pongs, the display viewer's pictures and pongs over its websocket, and
RFB pictures to a plain TCP viewer.  The client sends every 0.1 s without
reading until the board drops it (its sends fail); meanwhile the program
keeps printing its clock every 0.1 s, and once the client is dropped a GET
is answered.  A console client that reads a byte now and then (every 2.9 s,
just under the time-out) from a program printing fast is dropped as well,
once the board has waited for it a time-out in all.

The evidence is on the board's own clock: the program's time stamps show
pauses adding up to no more than one send time-out (3 s).

Usage: unread_clients_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import re
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

CREDENTIAL = base64.b64encode((":" + wb.PASSWORD).encode()).decode()
SEND_TIMEOUT = 3.0
STEP = 0.1

# A 320 x 240 framebuffer display showing a two-colour bitmap.
DISPLAY = b'''
import busio, displayio, framebufferio, sharpdisplay, time
from microcontroller import pin
displayio.release_displays()
spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
fb = sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_13, 320, 240)
d = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
bmp = displayio.Bitmap(320, 240, 2)
pal = displayio.Palette(2)
pal[0] = 0x000000
pal[1] = 0xFFFFFF
g = displayio.Group()
g.append(displayio.TileGrid(bmp, pixel_shader=pal))
d.root_group = g
'''
# Its picture changes every step, so that a viewer always has updates to
# take; the console gets a line per step.
PROGRAM = DISPLAY + b'''
print("ready")
n = 0
while True:
    n += 1
    bmp.fill(n % 2)
    d.refresh()
    print("tick %.3f" % time.monotonic(), "x" * 8000)
    time.sleep(0.1)
'''


def frame(opcode, payload):
    """A masked client frame (the mask of zeros leaves the payload as it is)."""
    head = bytes([0x80 | opcode])
    if len(payload) < 126:
        head += bytes([0x80 | len(payload)])
    else:
        head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    return head + b"\0\0\0\0" + payload


def unread_socket(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    return s


def websocket_client(port, path):
    s = unread_socket(port)
    s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "Authorization: Basic %s\r\n\r\n" % (path, CREDENTIAL)).encode())
    # The hand-shake's answer is read; nothing after it is.
    head = b""
    while b"\r\n\r\n" not in head:
        head += s.recv(1)
    wb.check(head.startswith(b"HTTP/1.1 101"), "the upgrade answered %r" % head)
    return s


def rfb_client(port):
    s = unread_socket(port)
    # Version, security type None, shared, then requests for whole pictures.
    s.sendall(b"RFB 003.008\n" + b"\x01" + b"\x01")
    return s


def flood(sock, message, pause):
    """Sends `message` again and again (`pause` seconds apart) without
    reading until the board drops the connection (a send fails); false when
    it never did (the limit only ends a failing run)."""
    sock.setblocking(False)
    deadline = time.monotonic() + 180
    pending = b""
    while time.monotonic() < deadline:
        if not pending:
            pending = message
            time.sleep(pause)
        try:
            pending = pending[sock.send(pending):]
        except BlockingIOError:
            select.select([], [sock], [], 0.2)
        except OSError:
            return True
    return False


def display_viewer(port):
    """The display page's websocket with the RFB hand-shake sent blind in a
    binary frame."""
    s = websocket_client(port, "/bk/display/")
    s.sendall(frame(0x2, b"RFB 003.008\n" + b"\x01" + b"\x01"))
    return s


WHOLE_PICTURE = b"\x03\x00" + struct.pack(">HHHH", 0, 0, 320, 240)
PING = frame(0x9, b"p" * 125)

CASES = [
    # (case, how the client connects, what it sends again and again, 0.1 s
    # apart): every client gets a ping's answer or output it does not read.
    ("console output and pongs", lambda board, vnc: websocket_client(board.port, "/bk/serial/"), PING),
    ("display pictures and pongs", lambda board, vnc: display_viewer(board.port), frame(0x2, WHOLE_PICTURE) + PING),
    ("RFB pictures", lambda board, vnc: rfb_client(vnc), WHOLE_PICTURE),
]


def stamps(text):
    return [float(m) for m in re.findall(rb"tick (\d+\.\d+)", text)]


# Console output faster than the host's buffers for the connection can
# grow, so that a client reading little fills them within seconds.
FAST_PROGRAM = b'''
import time
print("ready")
line = "x" * 60000
while True:
    print("tick %.3f" % time.monotonic(), line)
    time.sleep(0.05)
'''


def read_for(sock, seconds, size, pause):
    """Reads `size` bytes at a time, `pause` s apart, for `seconds`; true
    when the stream ended (the board dropped the connection)."""
    until = time.monotonic() + seconds
    try:
        while time.monotonic() < until:
            if not sock.recv(size):
                return True
            time.sleep(pause)
    except socket.timeout:
        pass
    return False


def trickle(sock, seconds):
    """Reads a byte every 2.9 s, then for 30 s all there is (what the board
    sent before it dropped the connection comes before the stream's end),
    with longer spells of trickling each time, as a loaded host takes longer
    to fill its buffers for the connection; true when the stream ended,
    false when `seconds` have gone (a failing run)."""
    sock.settimeout(10)
    deadline = time.monotonic() + seconds
    spell = 12
    while time.monotonic() < deadline:
        if read_for(sock, spell, 1, 2.9) or read_for(sock, 30, 65536, 0):
            return True
        spell *= 2
    return False


def held_since(board, start):
    """The pauses of the program's clock (beyond its pace) since transcript
    offset `start`, up to its next line."""
    end = board.wait_console(b"tick", after=len(board.transcript()))
    times = stamps(board.transcript()[start:end])
    wb.check(len(times) > 2, "the program did not run: %r" % board.transcript()[start:][-500:])
    return [b - a for a, b in zip(times, times[1:]) if b - a > 1.0]


def unread_clients(args, cases):
    """The CASES given, one after another on one board."""
    board, vnc_port = wb.vnc_board(args, {"/code.py": PROGRAM})
    with board:
        board.wait_console(b"ready")
        board.wait_listening()
        for case, connect, message in cases:
            start = len(board.transcript())
            client = connect(board, vnc_port)
            dropped = flood(client, message, STEP)
            client.close()
            wb.check(dropped, "%s: the client was never dropped" % case)
            wb.check(board.curl("/bk/version.json")[0] == 200, "%s: a GET after the flood" % case)
            # The program's own pace (a step and its long line) is well
            # under a second; one pause of at most the send time-out is
            # the client's.
            held = held_since(board, start)
            wb.check(len(held) <= 1 and sum(held) <= SEND_TIMEOUT + 1.0,
                     "%s: the program was held %r s" % (case, held))


def trickle_reader(args):
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": FAST_PROGRAM}) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        start = len(board.transcript())
        client = websocket_client(board.port, "/bk/serial/")
        wb.check(trickle(client, 240), "a console client reading a byte every 2.9 s was never dropped")
        client.close()
        held = held_since(board, start)
        wb.check(sum(held) <= SEND_TIMEOUT + 1.0, "a trickle reader held the program %r s" % held)


def main():
    args = wb.bh.script_args()
    row = wb.bh.rows(args, CASES + ["trickle"])
    if any(case != "trickle" for case in row):
        unread_clients(args, [case for case in row if case != "trickle"])
    if "trickle" in row:
        trickle_reader(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
