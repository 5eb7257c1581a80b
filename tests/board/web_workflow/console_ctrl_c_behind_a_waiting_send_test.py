#!/usr/bin/env python3
"""Ctrl-C typed on the websocket console stops the program while a frame to
that client waits for room: a source's read code on the sound output's
thread prints long lines to a client that has stopped reading, so the send
holds the console for the client's whole send time-out.  The client then
sends Ctrl-C, which the sender itself finds: the program ends with
KeyboardInterrupt long before the time-out, rather than the Ctrl-C being
dropped with the client.

The program's own thread tells the test when the read code's send waits (no
new line for 200 ms of simulated time), so the Ctrl-C arrives in the wait,
and then prints a line itself, which waits for the console behind that send.

Usage: console_ctrl_c_behind_a_waiting_send_test.py --brasswick EXE --bk-flash EXE
"""
import os
import select
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from console_frames_across_threads_test import PROGRAM, program_files, read_until, upgrade  # noqa: E402
from unread_clients_test import frame, unread_socket  # noqa: E402


def main():
    args = wb.bh.script_args()
    program = PROGRAM.replace(b'word.send(b"w")', b'word.send(b"w")\n        print("the program prints")')
    listener, files = program_files(program)
    # The simulated end bounds a run where the Ctrl-C is lost.
    with wb.WebBoard(args.brasswick, args.bk_flash, files, args=["-stop_at=6"]) as board, listener:
        board.wait_listening()
        word, _ = listener.accept()
        client = unread_socket(board.port)
        client.sendall(upgrade())
        read_until(board, client, lambda data, ended: ended or b"\r\n\r\n" in data, "the hand-shake")
        client.sendall(frame(0x1, b"\r"))
        board.wait(lambda: select.select([word], [], [], 0)[0], "the program's word")
        wb.check(word.recv(1) == b"w", "the program never saw the read code's send wait")
        client.sendall(frame(0x1, b"\x03"))
        board.wait(lambda: b"KeyboardInterrupt" in board.transcript() or board.proc.poll() is not None,
                   "the program's stop or the board's end")
        tail = board.transcript()[-300:]
        wb.check(b"KeyboardInterrupt" in board.transcript(),
                 "the Ctrl-C sent behind the waiting frame never stopped the program: %r" % tail)
    print("Ctrl-C reached the program while the console's frame waited for room")
    return 0


if __name__ == "__main__":
    sys.exit(main())
