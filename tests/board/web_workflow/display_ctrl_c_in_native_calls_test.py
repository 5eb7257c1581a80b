#!/usr/bin/env python3
"""Control+C typed in the display viewer reaches a program held in one long
native call (a sort, long-integer powers, a ulab polynomial), in code.py over
the websocket viewer and in the REPL over a plain TCP viewer, as it does from
the serial console: each call would run for minutes, and KeyboardInterrupt
ends it.  What the viewer sent with it keeps its order: the keys typed before
it are dropped, those after it reach the REPL whole, and an update request
sent before it is answered once the call ends; so is a viewer that connects
during the call.  Keys typed during a call that ends by itself reach the REPL
after it, in order.

Usage: display_ctrl_c_in_native_calls_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rfb_client as rfb  # noqa: E402
import web_board as wb  # noqa: E402

websocket = wb.import_websocket()
import websocket_ctrl_c_in_native_calls_test as console_calls  # noqa: E402
from display_stream_test import key_events  # noqa: E402

AUTH = "Authorization: Basic " + base64.b64encode((":" + wb.PASSWORD).encode()).decode()

# (name, set-up, the native call), as for the websocket console: each call
# runs for minutes uninterrupted, within the board's heap (the largest
# blocks first).
ROWS = {name: row for row in console_calls.CALLS for name in row[:1]}
CALLS = (
    # One call of native code: each power is over a second of the board's
    # time.
    ("long integer powers", "bases, exponents = [7] * 2000, [300_000] * 2000",
     "max(map(pow, bases, exponents))"),
    ROWS["ulab polyval"],
    ROWS["sort"],
)
CLEAR = console_calls.CLEAR

# A display of one 64 x 16 block, so that an update request has an answer
# (made again in the REPL, as the program's end releases it).
DISPLAY = ("import board, busdisplay, displayio, fourwire; from microcontroller import pin; "
           "displayio.release_displays(); "
           "_bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06); "
           "_display = busdisplay.BusDisplay(_bus, b'', width=64, height=16); "
           "_display.root_group = displayio.Group()")

# The program starts once the viewer types "go"; each row waits for a
# line typed after it.
PROGRAM = DISPLAY + """
print("shown")
input()
""" + console_calls.attempts(CALLS) + """\
print("all" + " done")
"""


def pointer(x, y):
    return struct.pack(">BBHH", 5, 1, x, y)


def update_request():
    return struct.pack(">BBHHHH", 3, 0, 0, 0, 64, 16)


def check_program(board, viewer):
    """Each call of code.py, stopped by Control+C sent in one message behind
    a pointer event, an update request and keys typed during the call; the
    request is answered after the call.  During the last call a TCP viewer
    connects: it is served once the call ends, replacing the first, and
    answered as the viewer."""
    after = 0
    for i, (name, _, _) in enumerate(CALLS):
        after = board.wait_console(("%s\r\n" % name).encode(), after=after)
        # The call is under way by then (a Ctrl-C that came before it would
        # stop the program at its next step, whatever the call does).
        time.sleep(0.5)
        last = i == len(CALLS) - 1
        if last:
            newcomer = rfb.RfbClient(rfb.TcpTransport(board.vnc_port, timeout=120))
        viewer.send(pointer(3, 4) + update_request() + key_events("#" * 50 + "\x03"))
        after = board.wait_console(("%s interrupted\r\n" % name).encode(), after=after)
        if last:
            wb.check(newcomer.handshake()[:2] == (64, 16), "the viewer that connected during the call is served")
            viewer = newcomer
        else:
            rects = viewer.read_update()
            wb.check([r[:4] for r in rects] == [(0, 0, 64, 16)], "%s: the update %r" % (name, rects))
        viewer.send(key_events("\r"))
    board.wait_console(b"all done\r\n", after=after)
    return viewer


def run_line(board, viewer, line, after):
    viewer.send(key_events(line + "\r"))
    return board.wait_console(b">>> ", after=board.wait_console(line.encode() + b"\r\n", after=after))


def check_repl(board, viewer):
    """Each call typed at the REPL, stopped by Control+C typed during the
    call behind 100 keys and a pointer event, the line typed after it
    reaching the REPL whole; then keys typed during a call that ends by
    itself, among a pointer event and an update request."""
    after = run_line(board, viewer, DISPLAY, board.wait_console(b">>> "))
    for name, setup, call in CALLS:
        after = run_line(board, viewer, CLEAR + "; " + setup, after)
        viewer.send(key_events("print('call' + 'ing'); " + call + "\r"))
        after = board.wait_console(b"calling\r\n", after=after)
        time.sleep(0.5)
        viewer.send(key_events("#" * 100) + pointer(5, 6) + key_events("\x03print('aft' + 'er')\r"))
        end = board.wait_console(b"after\r\n>>> ", after=after)
        got = board.transcript()[after:end]
        wb.check(b"KeyboardInterrupt" in got and b"#" not in got, "%s: what the console got: %r" % (name, got))
        after = end
    after = run_line(board, viewer, CLEAR + "; bases, exponents = [7] * 3, [300_000] * 3", after)
    viewer.send(key_events("print('call' + 'ing'); r = max(map(pow, bases, exponents)); print('ended')\r"))
    after = board.wait_console(b"calling\r\n", after=after)
    viewer.send(key_events("print(6") + pointer(1, 1) + update_request() + key_events("*7)\r"))
    end = board.wait_console(b"42\r\n>>> ", after=after)
    got = board.transcript()[after:end]
    wb.check(got.endswith(b"ended\r\n>>> print(6*7)\r\n42\r\n>>> ") and got.count(b">>> ") == 2,
             "what the console got: %r" % got)
    wb.check([r[:4] for r in viewer.read_update()] == [(0, 0, 64, 16)], "the update request is answered")


def main():
    args = wb.bh.script_args()
    port, vnc_port = wb.free_port(), wb.free_port()
    extra = "BRASSWICK_WEB_VNC_PORT = %d\nBRASSWICK_WEB_VNC_KEYS = true\n" % vnc_port
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": PROGRAM.encode()}, port=port,
                     settings=wb.settings_toml(wb.PASSWORD, port, extra)) as board:
        board.vnc_port = vnc_port
        board.wait_console(b"shown\r\n")
        board.wait_listening()
        ws = websocket.create_connection("ws://127.0.0.1:%d/bk/display/" % port, header=[AUTH], timeout=20)
        viewer = rfb.RfbClient(rfb.WebsocketTransport(ws))
        viewer.handshake()
        viewer.set_encodings(0)
        # The set-ups take long in the sanitizer build on a busy machine.
        viewer.t.settimeout(120)
        viewer.send(key_events("go\r"))
        viewer = check_program(board, viewer)
        board.wait_console(b"Press any key")
        viewer.send(key_events("\r"))
        check_repl(board, viewer)
    print("ok")


if __name__ == "__main__":
    sys.exit(main())
