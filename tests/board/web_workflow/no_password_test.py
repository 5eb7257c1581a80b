#!/usr/bin/env python3
"""The web service needs a password: without one, or with an empty one,
nothing listens on the port; a password of 62 characters works, and its
Basic credential must match exactly.

Usage: no_password_test.py --brasswick EXE --bk-flash EXE
"""
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402


def refused(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return False
    except ConnectionRefusedError:
        return True


def main():
    args = wb.bh.script_args()
    code = {"/code.py": b"print('ran')\n"}
    for password in (None, ""):
        port = wb.free_port()
        settings = wb.settings_toml(password, port)
        with wb.WebBoard(args.brasswick, args.bk_flash, code, port=port, settings=settings) as board:
            board.wait_console(b"ran")
            # The service would start at the run's clean-up; a second run is past it.
            board.send_console(b"\x04")
            board.wait_console(b"ran", after=board.wait_console(b"ran") + 1)
            wb.check(refused(port), "no listener without a password (%r)" % password)
    longest = "p" * 62
    with wb.WebBoard(args.brasswick, args.bk_flash, code, password=longest) as board:
        board.wait_listening()
        wb.check(board.curl("/fs/", "-H", "Accept: application/json")[0] == 200, "62 characters")
        wb.check(board.curl("/fs/", "-u", ":" + longest[:-1], auth=False)[0] == 401, "61 of them")
        wb.check(longest.encode() not in board.transcript(), "the password is not shown")
    return 0


if __name__ == "__main__":
    sys.exit(main())
