#!/usr/bin/env python3
"""Ctrl-C sent over the websocket console reaches a program held in one long
native call (a sort, a set's probe of colliding keys, a long-integer power,
a ulab convolution), in code.py and in the REPL, as it does from the serial
console: each call would run for minutes, and KeyboardInterrupt ends it.
The same Ctrl-C sent behind 100 KB of input typed during the call drops
that input, and the line sent after it in the same message reaches the
REPL whole; lines typed during a call that ends by itself reach the REPL
after it, in order.  A request to the web service made during the call is
answered once the call ends, and so is a newer console client's hand-shake
made while the current client types.  Ctrl-C also reaches a program that waits (a sleep,
input(), a socket's receive).

Usage: websocket_ctrl_c_in_native_calls_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import threading
import time

import websocket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from websocket_console_test import AUTH, connect, read_until  # noqa: E402

# (name, set-up, the native call): the set-up runs before the name is
# printed, the call after it.  Each call runs for seconds or minutes
# uninterrupted, within the board's heap (the largest blocks first).
CALLS = (
    # A polynomial of 40 000 terms at 40 000 points.
    ("ulab polyval", "from ulab import numpy as np; p = np.zeros(40_000, dtype=np.uint8); x = p[:]",
     "np.polyval(p, x)"),
    # A row of the long integer's digits for each decimal digit.
    ("long integer", 'text = "9" * 150_000', "int(text)"),
    # Every comparison reads two long strings whole.
    ("sort", 's = "x" * 100_000; t = s[:-1] + "y"; items = [s, t] * 12_000', "sorted(items, reverse=True)"),
    # Every key collides, and each comparison reads two long tuples.
    ("set probe", "big, other = (0,) * 20_000, (0,) * 19_999 + (1,); "
     "K = type('K', (), {'__hash__': lambda self: 1, '__eq__': lambda self, key: big == other}); "
     "keys = [K() for _ in range(5000)]", "set(keys)"),
)

WAITS = (
    ("sleep", "import time", "time.sleep(100_000)"),
    ("input", "", "input()"),
    ("socket receive", "import hostnetwork, socketpool; "
     "pool = socketpool.SocketPool(hostnetwork.HostNetwork()); "
     "u = pool.socket(pool.AF_INET, pool.SOCK_DGRAM); u.bind(('127.0.0.1', 0))",
     "u.recvfrom_into(bytearray(8))"),
)

# Each row's names go before the next one's set-up: the heap holds one at a
# time.
CLEAR = ("_ = [globals().pop(k) for k in list(globals()) if k[0] != '_' and k != 'attempt'] and None; "
         "__import__('gc').collect()")

# A Ctrl-C that arrives only once the call has returned shows as such.
# The next row waits for the test (a request made during the call is
# answered meanwhile).
ATTEMPT = """
def attempt(name, call):
    print(name)
    r = None
    try:
        r = call()
        print(name, "ended")
    except KeyboardInterrupt:
        print(name, "interrupted" if r is None else "interrupted after the call")
    input()

"""


def attempts(rows):
    """The program's part that makes each row's attempt in turn."""
    return ATTEMPT + "".join("%s\nattempt(%r, lambda: %s)\n%s\n" % (setup, name, call, CLEAR)
                             for name, setup, call in rows)


# The program starts once the test's client is there to see its output.
PROGRAM = "input()\n" + attempts(CALLS + WAITS) + """\
print("all" + " done")
"""


def check_program(board, ws):
    """Each call and wait of code.py, stopped by a Ctrl-C over the websocket;
    a request made during the first call is answered after it."""
    for i, (name, _, _) in enumerate(CALLS + WAITS):
        read_until(ws, name + "\r\n")
        curl = None
        if i == 0:
            curl = subprocess.Popen(["curl", "-s", "-S", "--max-time", "300", "-o", "/dev/null", "-w", "%{http_code}",
                                     board.url("/bk/version.json")], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The call is under way by then (a Ctrl-C that came before it would
        # stop the program at its next step, whatever the call does).
        time.sleep(0.5)
        ws.send("\x03")
        got = read_until(ws, "%s interrupted" % name)
        wb.check(got.endswith("%s interrupted" % name), "%s: what the websocket got: %r" % (name, got))
        if curl is not None:
            board.wait(lambda: curl.poll() is not None, "the answer to the request made during the call")
            out, err = curl.communicate()
            wb.check(out == b"200", "a request made during the first call: %r %r" % (out, err))
        ws.send("\r")
    read_until(ws, "all done\r\n")


def check_repl(board, ws):
    """Each call typed at the REPL, stopped by a Ctrl-C over the websocket
    that follows 100 KB typed during the call, the line after it in the
    same message reaching the REPL whole."""
    for name, setup, call in CALLS:
        ws.send(CLEAR + "; " + setup + "\r")
        read_until(ws, ">>> ")
        start = len(board.transcript())
        ws.send("print('call' + 'ing'); " + call + "\r")
        read_until(ws, "calling\r\n")
        time.sleep(0.5)
        for _ in range(100):
            ws.send("#" * 1024)
        ws.send("\x03print('aft' + 'er')\r")
        got = read_until(ws, "after\r\n>>> ")
        wb.check("KeyboardInterrupt" in got and "#" not in got, "%s: what the websocket got: %r" % (name, got))
        board.wait_console(b"after\r\n>>> ", after=start)


def check_typed_during_a_call(ws):
    """Lines typed during a call that ends by itself (seconds long) all
    reach the REPL after it, in order."""
    ws.send(CLEAR + "; t = []; text = '9' * 20_000\r")
    read_until(ws, ">>> ")
    ws.send("print('call' + 'ing'); n = int(text); print('call' + ' ended')\r")
    read_until(ws, "calling\r\n")
    for i in range(200):
        ws.send("t.append(%d)\r" % i)
    ws.send("print('in order:', t == list(range(200)))\r")
    got = read_until(ws, "in order: ")
    wb.check("call ended" in got, "what the websocket got: %r" % got[-2000:])
    wb.check(read_until(ws, "\r\n").startswith("True"), "lines typed during the call lost or reordered")


def check_client_connecting_during_a_call(board, ws):
    """A console client that connects while the current one types during a
    call is answered once the call ends (here by a Ctrl-C), and takes the
    console over then."""
    # A call that outlasts the hand-shake's wait below (seconds of the
    # host's time: a paced call takes what the host takes).
    ws.send(CLEAR + "; text = '9' * 250_000\r")
    read_until(ws, ">>> ")
    ws.send("print('call' + 'ing'); int(text)\r")
    read_until(ws, "calling\r\n")
    interrupted = threading.Event()
    newer = []

    def connect_newer():
        # Answered after the call, however long a loaded host makes it: the
        # wait below is bounded by what the board does.
        client = websocket.create_connection("ws://127.0.0.1:%d/bk/serial/" % board.port, header=[AUTH],
                                             timeout=None)
        client.board = board
        newer.append((client, interrupted.is_set()))

    connecting = threading.Thread(target=connect_newer, daemon=True)
    connecting.start()
    # The current client's input goes on arriving while the hand-shake
    # waits: the call's turns take it in.
    for _ in range(20):
        ws.send("#" * 64)
        time.sleep(0.1)
    connecting.join(2)
    interrupted.set()
    ws.send("\x03")
    board.wait(lambda: not connecting.is_alive(), "the newer client's hand-shake")
    wb.check(len(newer) == 1, "the newer client's hand-shake was never answered")
    client, after_the_call = newer[0]
    wb.check(after_the_call, "the newer client's hand-shake was answered during the call")
    client.settimeout(120)
    client.send("print('aft' + 'er')\r")
    read_until(client, "after\r\n>>> ")
    client.close()


def main():
    args = wb.bh.script_args()
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": PROGRAM.encode()}) as board:
        board.wait_listening()
        ws = connect(board)
        # The set-ups take long in the sanitizer build on a busy machine.
        ws.settimeout(120)
        ws.send("go\r")
        check_program(board, ws)
        read_until(ws, "Press any key")
        ws.send("\r")
        read_until(ws, ">>> ")
        check_repl(board, ws)
        check_typed_during_a_call(ws)
        check_client_connecting_during_a_call(board, ws)
        ws.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
