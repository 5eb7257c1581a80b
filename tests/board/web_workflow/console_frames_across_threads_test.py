#!/usr/bin/env python3
"""The websocket console's frames stay whole when two threads write it and a
new client takes it over: a source's read code on the sound output's thread
prints long lines to a client that reads only a trickle, so that the
console's sends wait for room in the middle of a frame for as long as the
trickle goes on (each bit it takes keeps the client from the drop), and a
second client connects meanwhile.  The first client then reads all.  Every
frame it got is whole, and it ends either with its close 4000 after the
last of them, or, when the board dropped it, where the drop cut it; the
second client's stream starts at a frame boundary after its hand-shake and
its frames are whole.  Both streams are parsed strictly, byte for byte.

The trickle, not a guess at when the console stops, holds the send in the
middle of a frame while the second client connects: the fault is met
however late the host runs the test.

Usage: console_frames_across_threads_test.py --brasswick EXE --bk-flash EXE
"""
import os
import select
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from unread_clients_test import CREDENTIAL, frame, unread_socket  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")
LINE = 30000

PROGRAM = b'''
import time, board
from audio_read_hook import mount_sound
device, sound = mount_sound()
i2s = board.I2SOUT()
input()
def hook():
    n = 0
    while True:
        n += 1
        print("audio %d " % n + "a" * LINE)
i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = hook
while True:
    time.sleep(0.01)
'''.replace(b"LINE", str(LINE).encode())

CLOSE_REPLACED = struct.pack(">H", 4000)


def upgrade():
    return ("GET /bk/serial/ HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            "Authorization: Basic %s\r\n\r\n" % CREDENTIAL).encode()


def parse(data):
    """The whole frames at the start of `data` as (first byte, payload), and
    what follows them: an unfinished frame's bytes, or a description of the
    first header that is none (a reserved bit, a masked frame, an unknown
    opcode)."""
    frames = []
    at = 0
    while at + 2 <= len(data):
        first, second = data[at], data[at + 1]
        if first & 0x70 or second & 0x80 or (first & 0x0F) not in (0x0, 0x1, 0x2, 0x8, 0x9, 0xA):
            return frames, "no frame header at %d: %r" % (at, data[at:at + 16])
        length, start = second & 0x7F, at + 2
        extended = {126: ">H", 127: ">Q"}.get(length)
        if extended is not None:
            size = struct.calcsize(extended)
            if start + size > len(data):
                break
            length, start = struct.unpack(extended, data[start:start + size])[0], start + size
        if start + length > len(data):
            break
        frames.append((first, data[start:start + length]))
        at = start + length
    return frames, data[at:]


def check_text_frames(frames, who):
    """Every frame is a whole text frame, and every printed line whole in one."""
    for first, payload in frames:
        wb.check(first == 0x81, "%s got a frame 0x%02x, not a whole text frame: %r" % (who, first, payload[:40]))
        wb.check(not payload.startswith(b"audio ") or
                 (len(payload) > len(b"audio  ") + LINE and payload.endswith(b" " + b"a" * LINE)),
                 "%s got a text frame that is not a whole line: %r...%r" % (who, payload[:40], payload[-40:]))


def read_until(sock, done, what, got=b"", timeout=60):
    """Reads `sock` until done(bytes so far, ended); answers them and
    whether the connection ended."""
    deadline = time.monotonic() + timeout
    ended = False
    while not done(got, ended):
        wb.check(time.monotonic() < deadline, "%s: never complete; the stream's end: %r" % (what, got[-64:]))
        readable, _, _ = select.select([sock], [], [], 1)
        if readable:
            try:
                chunk = sock.recv(1 << 20)
            except ConnectionResetError:
                chunk = b""
            ended = not chunk
            got += chunk
    return got, ended


def trickle(sock, got, seconds):
    """Takes what `sock` holds every 0.2 s for `seconds`: a little at a time,
    so the board's sends to it go on waiting for room."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(0.2)
        if select.select([sock], [], [], 0)[0]:
            try:
                got += sock.recv(2048)
            except ConnectionResetError:
                break
    return got


def replaced_or_dropped(data, ended):
    frames, rest = parse(data)
    return ended or isinstance(rest, str) or any(first == 0x88 for first, _ in frames)


def main():
    args = wb.bh.script_args()
    files = {"/code.py": PROGRAM}
    for name in ("audio_read_hook.py", "ram_block_device.py"):
        with open(os.path.join(LIB, name), "rb") as f:
            files["/lib/" + name] = f.read()
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
        board.wait_listening()
        first = unread_socket(board.port)
        first.sendall(upgrade())
        got, _ = read_until(first, lambda data, ended: ended or b"\r\n\r\n" in data, "the first hand-shake")
        first.sendall(frame(0x1, b"\r"))
        got, _ = read_until(first, lambda data, ended: ended or b"audio 1 " in data, "the first line", got)
        # The trickle keeps the console's send to the first client waiting
        # in the middle of a frame, its client never idle long enough to be
        # dropped, until the second client's hand-shake is answered (the
        # hand-over follows it in the same pass).
        got = trickle(first, got, 0.5)
        second = unread_socket(board.port)
        second.sendall(upgrade())
        answered = b""
        while b"\r\n\r\n" not in answered:
            got = trickle(first, got, 0.5)
            if select.select([second], [], [], 0)[0]:
                chunk = second.recv(1)
                wb.check(chunk, "the second client's hand-shake was not answered")
                answered += chunk
        got = trickle(first, got, 1)
        head, _, got = got.partition(b"\r\n\r\n")
        wb.check(head.startswith(b"HTTP/1.1 101"), "the first hand-shake answered %r" % head)
        got, ended = read_until(first, replaced_or_dropped, "the first client's close or drop", got)
        frames, rest = parse(got)
        wb.check(not isinstance(rest, str), "the replaced client's stream: %s" % rest)
        if not ended:
            wb.check(frames[-1] == (0x88, CLOSE_REPLACED) and rest == b"",
                     "the replaced client's stream ends %r %r, not with close 4000 after a whole frame" %
                     ([f[0] for f in frames[-3:]], rest[:40]))
            frames = frames[:-1]
        check_text_frames(frames, "the replaced client")

        def lines_or_fault(data, ended):
            frames, rest = parse(data.partition(b"\r\n\r\n")[2])
            return ended or isinstance(rest, str) or sum(p.startswith(b"audio ") for _, p in frames) >= 3
        got, _ = read_until(second, lines_or_fault, "the new client's first lines", answered)
        head, _, got = got.partition(b"\r\n\r\n")
        wb.check(head.startswith(b"HTTP/1.1 101"), "the second hand-shake answered %r" % head)
        frames, rest = parse(got)
        wb.check(not isinstance(rest, str), "the new client's stream: %s" % rest)
        check_text_frames(frames, "the new client")
    print("the console's frames stayed whole across the hand-over")
    return 0


if __name__ == "__main__":
    sys.exit(main())
