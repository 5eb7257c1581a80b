#!/usr/bin/env python3
"""The websocket console's frames stay whole when two threads write it and a
new client takes it over: a source's read code on the sound output's thread
prints long lines to a client that has stopped reading, so that the
console's send of a frame waits for room, and a second client connects
meanwhile.  The first client then reads again: every frame it got is whole
and its close 4000 follows the last of them; the second client's stream
starts at a frame boundary and its frames are whole.  Both streams are
parsed strictly, byte for byte.

The first client stops reading until the console has stopped (its host
buffers are full and the send waits); it reads again as soon as the second
client's hand-shake is answered, well within the send's time-out.  On a
loaded host the stop may be seen late, which only makes the test less
likely to meet the fault, never fail wrongly.

Usage: console_frames_across_threads_test.py --brasswick EXE --bk-flash EXE
"""
import os
import select
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from unread_clients_test import frame, websocket_client  # noqa: E402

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
        if length == 126:
            length, start = struct.unpack(">H", data[start:start + 2])[0], start + 2
        elif length == 127:
            length, start = struct.unpack(">Q", data[start:start + 8])[0], start + 8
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


def wait_stopped(board):
    """Waits until the console has printed and stopped: its output to the
    client waits for room."""
    board.wait_console(b"audio 1 ", timeout=60)
    deadline = time.monotonic() + 120
    last = None
    while time.monotonic() < deadline:
        now = len(board.transcript())
        if now == last:
            return
        last = now
        time.sleep(0.5)
    raise AssertionError("the console never stopped for the client that reads nothing")


def read_until(sock, done, what, timeout=30):
    """Reads `sock` until done(bytes so far); answers them."""
    got = b""
    deadline = time.monotonic() + timeout
    while not done(got):
        wb.check(time.monotonic() < deadline, "%s: never complete; the stream's end: %r" % (what, got[-64:]))
        readable, _, _ = select.select([sock], [], [], 1)
        if readable:
            chunk = sock.recv(1 << 20)
            wb.check(chunk, "%s: the connection ended; the stream's end: %r" % (what, got[-64:]))
            got += chunk
    return got


def closed_after_whole_frames(data):
    frames, rest = parse(data)
    return isinstance(rest, str) or any(first == 0x88 for first, _ in frames)


def main():
    args = wb.bh.script_args()
    files = {"/code.py": PROGRAM}
    for name in ("audio_read_hook.py", "ram_block_device.py"):
        with open(os.path.join(LIB, name), "rb") as f:
            files["/lib/" + name] = f.read()
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
        board.wait_listening()
        first = websocket_client(board.port, "/bk/serial/")
        first.sendall(frame(0x1, b"\r"))
        wait_stopped(board)
        second = websocket_client(board.port, "/bk/serial/")

        got = read_until(first, closed_after_whole_frames, "the replaced client's close")
        frames, rest = parse(got)
        wb.check(not isinstance(rest, str), "the replaced client's stream: %s" % rest)
        wb.check(frames[-1] == (0x88, CLOSE_REPLACED) and rest == b"",
                 "the replaced client's stream ends %r, not with close 4000 after a whole frame" %
                 ([f[0] for f in frames[-3:]], rest[:40]))
        check_text_frames(frames[:-1], "the replaced client")

        got = read_until(second, lambda data: isinstance(parse(data)[1], str) or
                         sum(payload.startswith(b"audio ") for _, payload in parse(data)[0]) >= 3,
                         "the new client's first lines")
        frames, rest = parse(got)
        wb.check(not isinstance(rest, str), "the new client's stream: %s" % rest)
        check_text_frames(frames, "the new client")
    print("the console's frames stayed whole across the hand-over")
    return 0


if __name__ == "__main__":
    sys.exit(main())
