#!/usr/bin/env python3
"""A board's port stays its own from the moment the test picks it: another
test's pick or connection cannot take it before the board listens (its
board would answer this test's clients), and the board still listens on it
and answers.

Usage: ports_held_test.py --brasswick EXE --bk-flash EXE
"""
import errno
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402


def main():
    args = wb.bh.script_args()
    port = wb.free_port()
    # What another test would need to end up on the same port.
    with socket.socket() as other:
        try:
            other.bind(("127.0.0.1", port))
            taken = True
        except OSError as e:
            wb.check(e.errno == errno.EADDRINUSE, "binding the picked port: %r" % e)
            taken = False
    wb.check(not taken, "another socket could take port %d before the board listens" % port)
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": b"print('code ran')\n"}, port=port) as board:
        board.wait_console(b"code ran")
        board.wait_listening()
        status, _, body, _ = board.curl("/bk/version.json")
        wb.check(status == 200 and b'"port": %d' % port in body, "the board answers: %d %r" % (status, body))
        wb.check(b"cannot listen" not in board.errors, "the board's warnings: %r" % bytes(board.errors))
    return 0


if __name__ == "__main__":
    sys.exit(main())
