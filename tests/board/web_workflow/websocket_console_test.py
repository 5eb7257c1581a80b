#!/usr/bin/env python3
"""The websocket console at /bk/serial/ with python3-websocket: the key of
RFC 6455's example hand-shake, a REPL round trip, Ctrl-C interrupting a loop,
ping and pong, an unsolicited pong skipped, a large output framed whole, a
second client closing the first with status 4000, a client close echoed, a
line sent with a close reaching the REPL whole and no further, replaced
clients' input reaching the program before the new client's, and Ctrl-C
counting behind input the console has not read, also when it was sent with
the line that starts the loop it stops.

Usage: websocket_console_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import select
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from unread_clients_test import frame, websocket_client  # noqa: E402

websocket = wb.import_websocket()

AUTH = "Authorization: Basic " + base64.b64encode((":" + wb.PASSWORD).encode()).decode()


def connect(board):
    ws = websocket.create_connection("ws://127.0.0.1:%d/bk/serial/" % board.port, header=[AUTH], timeout=20)
    ws.board = board
    return ws


def read_until(ws, text):
    """Text frames until `text` appears; answers all of it.  Waits as long
    as the board (ws.board) computes or writes."""
    got = [""]

    def arrived():
        if text in got[0]:
            return True
        if select.select([ws.sock], [], [], 0.2)[0]:
            opcode, data = ws.recv_data(control_frame=False)
            wb.check(opcode == websocket.ABNF.OPCODE_TEXT, "a text frame, not %d" % opcode)
            got[0] += data.decode("utf-8", "replace")
        return text in got[0]
    ws.board.wait(arrived, "%r over the websocket" % text, shown=lambda: repr(got[0][-2000:]), every=0)
    return got[0]


def check_handshake(board):
    key = "dGhlIHNhbXBsZSBub25jZQ=="
    with socket.create_connection(("127.0.0.1", board.port), timeout=10) as s:
        s.sendall(("GET /bk/serial/ HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" %
                   (AUTH, key)).encode())
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            head += s.recv(1)
    wb.check(head == b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", head)
    wb.check(board.curl("/bk/serial/", "-H", "Upgrade: websocket", auth=False)[0] == 401, "needs the password")


def check_line_then_close(board, start):
    """A line longer than the console's input buffer and a close in one
    segment: the REPL gets the whole line, then the close takes effect; the
    next client starts with none of it (`start`: the transcript's offset of
    the prompt).  The same when the client hangs up at once with the
    board's output to it unread, so that its connection is reset under the
    REPL's echo of the line."""
    line = b"print('A' * 20 + 'end of the first')\r"
    for case, hang_up in (("waits for the close", False), ("hangs up", True)):
        first = websocket_client(board.port, "/bk/serial/")
        if hang_up:
            select.select([first], [], [], 10)
        first.sendall(frame(0x1, line) + frame(0x8, b"\x03\xe8"))
        if hang_up:
            first.close()
        board.wait_console(b"end of the first\r\n>>> ", after=start)
        first.close()
        second = connect(board)
        second.send("print('second', 'client')\r")
        read_until(second, "second client\r\n>>> ")
        second.close()
        # The UART gets the output after the websocket.
        board.wait_console(b"second client\r\n>>> ", after=start)
        wb.check(board.transcript()[start:].endswith(
            b">>> " + line + b"\n" + b"A" * 20 + b"end of the first\r\n>>> print('second', 'client')\r\n"
            b"second client\r\n>>> "), "%s: what the console got: %r" % (case, board.transcript()[start:]))
        start = len(board.transcript()) - len(b">>> ")


def check_replaced_input_first(board):
    """A client replaced while the program reads nothing: all it sent (more
    than the console's input ring holds) reaches the program before the new
    client's input, nothing of either lost or mixed, whether it left with a
    close, reset its connection or is still open (it hears status 4000)."""
    first_line, second_line = "first " + "a" * 40, "second " + "b" * 40
    for case in ("closes", "resets", "stays open"):
        start = len(board.transcript())
        board.send_console(b"import time; print('wait' + 'ing'); time.sleep(2); a = input(); b = input(); "
                           b"print('got', a, b)\r")
        board.wait_console(b"waiting\r\n", after=start)
        first = websocket_client(board.port, "/bk/serial/")
        first.sendall(frame(0x1, first_line.encode() + b"\r") + (frame(0x8, b"\x03\xe8") if case == "closes" else b""))
        if case == "resets":
            first.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        if case != "stays open":
            first.close()
        second = websocket_client(board.port, "/bk/serial/")
        second.sendall(frame(0x1, second_line.encode() + b"\r"))
        board.wait_console(("got %s %s\r\n>>> " % (first_line, second_line)).encode(), after=start)
        if case == "stays open":
            first.settimeout(20)
            heard = b""
            while not heard.endswith(b"\x88\x02\x0f\xa0"):
                chunk = first.recv(4096)
                wb.check(chunk, "the replaced client heard no close 4000: %r" % heard[-100:])
                heard += chunk
            first.close()
        second.close()
        wb.check(first_line.encode() + b"\r\n" + second_line.encode() + b"\r\ngot " in board.transcript()[start:],
                 "%s: what the console got: %r" % (case, board.transcript()[start:]))


def check_rapid_takeovers(board):
    """Clients replacing one another within moments, each having sent a line
    longer than the console's input ring, while the program reads nothing:
    the program gets every line whole and in order.  Past the clients that
    can wait their turn, a client replaced is dropped whole (the fifth of
    six), never leaving part of its line to run on into the next one's."""
    empty = os.path.join(board.tmp.name, "empty")
    open(empty, "wb").close()
    for count, dropped in ((4, None), (6, 4)):
        lines = ["client %d " % i + chr(ord("a") + i) * 30 for i in range(count)]
        kept = [line for i, line in enumerate(lines) if i != dropped]
        start = len(board.transcript())
        # The program reads only once all clients have come: it waits for a
        # file the test puts on the drive (with auto-reload off).
        board.send_console(b"import os, time, supervisor; supervisor.runtime.autoreload = False; print('wait' + 'ing'); "
                           b"exec(\"while 'go%d' not in os.listdir('/'): time.sleep(0.05)\"); "
                           b"got = [input() for i in range(%d)]; print('got', got)\r" % (count, len(kept)))
        board.wait_console(b"waiting\r\n", after=start)
        clients = []
        for line in lines:
            client = websocket_client(board.port, "/bk/serial/")
            client.sendall(frame(0x1, line.encode() + b"\r"))
            clients.append(client)
        wb.check(board.curl("/fs/go%d" % count, "-X", "PUT", data_file=empty)[0] == 201, "the go file is written")
        board.wait_console(("got %r\r\n>>> " % kept).encode(), after=start)
        for client in clients:
            client.close()
        wb.check(("\r\n".join(kept) + "\r\ngot ").encode() in board.transcript()[start:],
                 "%d clients: what the console got: %r" % (count, board.transcript()[start:]))


def masked(opcode, payload, fin=True):
    """A client frame with a mask that changes every byte."""
    key = b"\x5a\xc3\x0f\x96"
    return (bytes([(0x80 if fin else 0) | opcode, 0x80 | len(payload)]) + key +
            bytes(byte ^ key[i % 4] for i, byte in enumerate(payload)))


def check_interrupt_behind_held_input(board):
    """Ctrl-C sent behind more input than the console's ring holds, while the
    program reads nothing (a busy loop, a long sleep), interrupts it at
    once: the input before it is dropped, what follows it reaches the REPL.
    The same far behind (beyond any one receive), when the input before it
    is a replaced client's, and when it comes byte by byte inside a
    fragmented masked message."""
    after = frame(0x1, b"\x03") + frame(0x1, b"print('aft' + 'er')\r")
    split = (masked(0x1, b"#" * 30, fin=False) + masked(0x0, b"#\x03", fin=False) + masked(0x0, b"print('aft'")
             + masked(0x0, b" + 'er')\r"))
    busy, asleep = "exec('while True: pass')", "time.sleep(1000)"
    for case, wait, filler, replaced, last in (
            ("busy", busy, 40, False, after),
            ("asleep", asleep, 40, False, after),
            ("asleep behind 600 bytes", asleep, 600, False, after),
            ("busy behind 100 KB", busy, 100 * 1024, False, after),
            ("replaced client's 100 KB", asleep, 100 * 1024, True, after),
            ("split behind 4 KB", asleep, 4096, False, split)):
        start = len(board.transcript())
        board.send_console(b"import time; print('spin' + 'ning'); " + wait.encode() + b"\r")
        board.wait_console(b"spinning\r\n", after=start)
        first = websocket_client(board.port, "/bk/serial/")
        first.sendall(b"".join(frame(0x1, b"#" * min(1000, filler - i)) for i in range(0, filler, 1000)))
        clients = [first]
        if replaced:
            clients.append(websocket_client(board.port, "/bk/serial/"))
        if last is split:
            for i in range(len(last)):
                clients[-1].sendall(last[i:i + 1])
        else:
            clients[-1].sendall(last)
        board.wait_console(b"after\r\n>>> ", after=start)
        for client in clients:
            client.close()
        got = board.transcript()[start:]
        wb.check(b"KeyboardInterrupt" in got and b"#" not in got, "%s: what the console got: %r" % (case, got))


def check_interrupt_sent_with_the_loop(board):
    """The line that starts a loop and Ctrl-C in one message: the Ctrl-C
    stops the loop, whether the console's ring holds it when the loop starts
    or it waits behind more input; the line after it reaches the REPL."""
    for filler in (0, 4096):
        start = len(board.transcript())
        client = websocket_client(board.port, "/bk/serial/")
        client.sendall(frame(0x1, b"while True: pass\r\r" + b"#" * filler + b"\x03print('aft' + 'er')\r"))
        board.wait_console(b"after\r\n>>> ", after=start)
        client.close()
        got = board.transcript()[start:]
        wb.check(got.count(b"KeyboardInterrupt") == 1 and b"#" not in got,
                 "Ctrl-C behind %d bytes: what the console got: %r" % (filler, got))


def main():
    args = wb.bh.script_args()
    code = b"print('code ran')\n"
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": code}) as board:
        board.wait_console(b"code ran")
        board.wait_listening()
        check_handshake(board)
        ws = connect(board)
        # Any key in the wait loop enters the REPL.
        ws.send("\r")
        read_until(ws, ">>> ")
        ws.send("print(6*7)\r")
        wb.check("42\r\n>>> " in read_until(ws, "42\r\n>>> "), "the REPL answers over the websocket")
        # The UART gets the output after the websocket: waited for.
        board.wait_console(b"42\r\n")
        # Ctrl-C interrupts a running loop.
        ws.send("for i in range(10**9): i or print('loop' + 'ing')\r\r")
        read_until(ws, "looping")
        ws.send("\x03")
        read_until(ws, "KeyboardInterrupt")
        read_until(ws, ">>> ")
        # A ping is answered with its payload; an unsolicited pong is skipped.
        ws.pong("unasked")
        ws.ping("abcd")
        frame = ws.recv_data_frame(control_frame=True)[1]
        wb.check(frame.opcode == websocket.ABNF.OPCODE_PONG and frame.data == b"abcd", "pong %r" % frame)
        # Large output arrives whole, in frames with extended lengths.
        ws.send("print('x' * 70000)\r")
        text = read_until(ws, "x" * 70000 + "\r\n>>> ")
        wb.check(text.count("x") >= 70000, "large output")
        # A second client replaces the first, which is closed with 4000.
        second = connect(board)
        opcode, data = ws.recv_data(control_frame=True)
        wb.check(opcode == websocket.ABNF.OPCODE_CLOSE and data[:2] == b"\x0f\xa0", "close 4000, got %r" % data)
        ws.close()
        second.send("print('second')\r")
        read_until(second, "second\r\n")
        # The client's close is echoed and the console goes on without it.
        second.send_close(1000, b"")
        opcode, data = second.recv_data(control_frame=True)
        while opcode == websocket.ABNF.OPCODE_TEXT:
            opcode, data = second.recv_data(control_frame=True)
        wb.check(opcode == websocket.ABNF.OPCODE_CLOSE and data == b"\x03\xe8", "close echoed: %r" % data)
        second.shutdown()
        board.send_console(b"print('uart after')\r")
        check_line_then_close(board, board.wait_console(b"uart after\r\n>>> ") - len(b">>> "))
        check_replaced_input_first(board)
        check_rapid_takeovers(board)
        check_interrupt_behind_held_input(board)
        check_interrupt_sent_with_the_loop(board)
    return 0


if __name__ == "__main__":
    sys.exit(main())
