#!/usr/bin/env python3
"""Long client messages to the display stream of stream_display.py's 320 x
240 display, over plain TCP and over the websocket: a SetEncodings of the
most encodings a message holds (65,535, Hextile last, so it counts only if
every one before it was read) and then a ClientCutText of 1 MB.  The
update asked for after them arrives whole, in Hextile, every pixel right,
and the stream goes on (a second update follows).

Usage: display_stream_long_messages_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rfb_client as rfb  # noqa: E402
import stream_display as sd  # noqa: E402
import web_board as wb  # noqa: E402

websocket = wb.import_websocket()
AUTH = "Authorization: Basic " + base64.b64encode((":" + wb.PASSWORD).encode()).decode()
CUT_TEXT = 1 << 20


def tcp_viewer(board):
    return rfb.tcp_viewer(board.vnc_port)


def ws_viewer(board):
    ws = websocket.create_connection("ws://127.0.0.1:%d/bk/display/" % board.port, header=[AUTH], timeout=60)
    return rfb.RfbClient(rfb.WebsocketTransport(ws))


def check_after_long_messages(board, open_viewer, name):
    viewer = open_viewer(board)
    viewer.handshake()
    # Unknown encodings first, each to be read and passed over.
    viewer.set_encodings(*(list(range(1000, 1000 + 65534)) + [5]))
    viewer.send(struct.pack(">BxxxI", 6, CUT_TEXT) + b"t" * CUT_TEXT)
    for _ in range(2):
        viewer.request(False)
        rects = viewer.read_update()
        wb.check(len(rects) == 75 and all(r[4] == 5 for r in rects),
                 "%s: 75 Hextile rectangles after the long messages, got %r" % (name, [r[:5] for r in rects[:3]]))
    wrong = [(x, y) for y in range(240) for x in range(320) if viewer.pixels.get((x, y)) != sd.expected_565(x, y)]
    wb.check(not wrong, "%s: %d pixels differ, first %r" % (name, len(wrong), wrong[:3]))
    viewer.close()


def main():
    args = wb.bh.script_args()
    port, vnc_port = wb.free_port(), wb.free_port()
    extra = "BRASSWICK_WEB_VNC_PORT = %d\n" % vnc_port
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": sd.PROGRAM}, port=port,
                     settings=wb.settings_toml(wb.PASSWORD, port, extra)) as board:
        board.vnc_port = vnc_port
        board.wait_console(b"shown")
        board.wait_listening()
        check_after_long_messages(board, tcp_viewer, "TCP")
        check_after_long_messages(board, ws_viewer, "websocket")
    print("ok")


if __name__ == "__main__":
    main()
