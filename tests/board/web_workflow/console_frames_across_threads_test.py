#!/usr/bin/env python3
"""The websocket console's frames stay whole when two threads write it and a
new client takes it over: a source's read code on the sound output's thread
prints long lines to a client that has stopped reading, so that the
console's send of a frame waits for room in the middle of it, and a second
client connects meanwhile.  The first client then reads all.  Every frame it
got is whole, and it ends either with its close 4000 after the last of them,
or, when the board dropped it (a host slow to read it), where the drop cut
it; the second client's stream starts at a frame boundary after its
hand-shake and its frames are whole.  Both streams are parsed strictly, byte
for byte.

The program's own thread tells the test when the read code's send waits: it
runs only while that code waits, and sees no new line for 200 ms of
simulated time.  The second client connects on that word, while the send
waits (it waits for its client's 3 s before the drop).

Usage: console_frames_across_threads_test.py --brasswick EXE --bk-flash EXE
"""
import os
import select
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from unread_clients_test import CREDENTIAL, frame, unread_socket  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")
LINE = 30000

PROGRAM = b'''
import time, board, displayio, hostnetwork, socketpool
from audio_read_hook import mount_sound
displayio.release_displays()
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
word = pool.socket()
word.connect(("127.0.0.1", WORD_PORT))
device, sound = mount_sound()
i2s = board.I2SOUT()
input()
lines = [0]
def hook():
    while True:
        lines[0] += 1
        print("audio %d " % lines[0] + "a" * LINE)
i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = hook
last, still = -1, 0
while True:
    time.sleep(0.01)
    still = still + 1 if lines[0] == last else 0
    last = lines[0]
    if still == 20:
        word.send(b"w")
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


def read_until(board, sock, done, what, got=b""):
    """Reads `sock` until done(bytes so far, ended), as long as the board
    computes or writes; answers them and whether the connection ended."""
    state = [got, False]

    def complete():
        if done(*state):
            return True
        if select.select([sock], [], [], 0.2)[0]:
            try:
                chunk = sock.recv(1 << 20)
            except ConnectionResetError:
                chunk = b""
            state[0] += chunk
            state[1] = not chunk
        return done(*state)
    board.wait(complete, what, shown=lambda: "the stream's end: %r" % state[0][-64:], every=0)
    return state[0], state[1]


def replaced_or_dropped(data, ended):
    """The replaced client's stream is over: its close is the last thing the
    board sends it (looked for at the end alone, as the stream is long)."""
    return ended or data.endswith(b"\x88\x02" + CLOSE_REPLACED)


def program_files(program):
    """A listener for the program's word and the drive's files for
    `program`, which sends its word there."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    files = {"/code.py": program.replace(b"WORD_PORT", str(listener.getsockname()[1]).encode())}
    for name in ("audio_read_hook.py", "ram_block_device.py"):
        with open(os.path.join(LIB, name), "rb") as f:
            files["/lib/" + name] = f.read()
    return listener, files


def main():
    args = wb.bh.script_args()
    listener, files = program_files(PROGRAM)
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board, listener:
        board.wait_listening()
        word, _ = listener.accept()
        word.settimeout(60)
        first = unread_socket(board.port)
        first.sendall(upgrade())
        got, _ = read_until(board, first, lambda data, ended: ended or b"\r\n\r\n" in data, "the first hand-shake")
        first.sendall(frame(0x1, b"\r"))
        wb.check(word.recv(1) == b"w", "the program never saw the read code's send wait")
        second = unread_socket(board.port)
        second.sendall(upgrade())
        answered, _ = read_until(board, second, lambda data, ended: ended or b"\r\n\r\n" in data,
                                 "the second hand-shake")

        # The clients read what the board holds for them in large windows
        # now: a small one takes a host timer's turn per few KiB.
        for client in (first, second):
            client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        head, _, got = got.partition(b"\r\n\r\n")
        wb.check(head.startswith(b"HTTP/1.1 101"), "the first hand-shake answered %r" % head)
        got, ended = read_until(board, first, replaced_or_dropped, "the first client's close or drop", got)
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
        got, _ = read_until(board, second, lines_or_fault, "the new client's first lines", answered)
        head, _, got = got.partition(b"\r\n\r\n")
        wb.check(head.startswith(b"HTTP/1.1 101"), "the second hand-shake answered %r" % head)
        frames, rest = parse(got)
        wb.check(not isinstance(rest, str), "the new client's stream: %s" % rest)
        check_text_frames(frames, "the new client")
    print("the console's frames stayed whole across the hand-over")
    return 0


if __name__ == "__main__":
    sys.exit(main())
