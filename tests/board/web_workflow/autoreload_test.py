#!/usr/bin/env python3
"""A PUT of code.py through the file API stops the running program and
starts the new one, also after a client abandoned a request half-way; an
upload cut off half-way leaves code.py as it was and starts nothing.

Usage: autoreload_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

OLD = b"print('old program')\nwhile True:\n    pass\n"
NEW = b"print('new program')\n"


def main():
    args = wb.bh.script_args()
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": OLD}) as board:
        at = board.wait_console(b"old program")
        board.wait_listening()
        new_file = os.path.join(board.tmp.name, "code.py")
        with open(new_file, "wb") as f:
            f.write(NEW)
        # A request abandoned half-way must not hold auto-reload back.
        with socket.create_connection(("127.0.0.1", board.port)) as s:
            s.sendall(b"GET /fs/ HTTP/1.1\r\nHost: x")
            time.sleep(0.2)
        status = board.curl("/fs/code.py", "-X", "PUT", data_file=new_file)[0]
        wb.check(status == 204, "PUT of code.py: %d" % status)
        at = board.wait_console(b"new program", after=at)
        wb.check(b"Code stopped by auto-reload." in board.transcript(), board.transcript()[-1000:])
        # A body that breaks off: 6 of 100 bytes arrive, then the client goes.
        credential = base64.b64encode((":" + wb.PASSWORD).encode()).decode()
        with socket.create_connection(("127.0.0.1", board.port)) as s:
            s.sendall(("PUT /fs/code.py HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n"
                       "Content-Length: 100\r\n\r\n"
                       "print(" % credential).encode())
            time.sleep(0.5)
        # The service ends that connection before it takes the next one.
        wb.check(board.curl("/fs/code.py")[2] == NEW, "the cut-off upload left code.py as it was")
        time.sleep(2)
        wb.check(board.transcript().count(b"new program") == 1 and b"SyntaxError" not in board.transcript(),
                 "no reload after a cut-off upload:\n%r" % board.transcript()[-1500:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
