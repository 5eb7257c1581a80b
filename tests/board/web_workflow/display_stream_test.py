#!/usr/bin/env python3
"""The display stream on the board without a display of the program's
making, with the RFB client of rfb_client.py: the version exchanges 3.3, 3.7
and 3.8, security type 2 refused with its reason, a foreign version text,
the 1 x 1 framebuffer and no rectangles, hostile client messages each ending
one viewer while the board, its console and the web service go on, the
websocket path behind the password with Ctrl-C typed as keys (also behind
100 000 keys sent at once, over both paths, and typed at once with the line
that starts the loop it stops), a second
viewer replacing the first (close 4000 over the websocket), the port on
127.0.0.1 only, and keys over plain TCP only with BRASSWICK_WEB_VNC_KEYS,
none of them lost while the program reads none.

Usage: display_stream_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rfb_client as rfb  # noqa: E402
import web_board as wb  # noqa: E402

websocket = wb.import_websocket()

AUTH = "Authorization: Basic " + base64.b64encode((":" + wb.PASSWORD).encode()).decode()
NAME = b"Native simulator - native_sim"
FORMAT_32 = bytes([32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0])


def start_board(args, keys):
    port, vnc_port = wb.free_port(), wb.free_port()
    extra = "BRASSWICK_WEB_VNC_PORT = %d\n" % vnc_port
    if keys:
        extra += "BRASSWICK_WEB_VNC_KEYS = true\n"
    board = wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": b"print('code ran')\n"}, port=port,
                        settings=wb.settings_toml(wb.PASSWORD, port, extra))
    board.vnc_port = vnc_port
    return board


def tcp_viewer(board):
    return rfb.tcp_viewer(board.vnc_port)


def ws_viewer(board):
    ws = websocket.create_connection("ws://127.0.0.1:%d/bk/display/" % board.port, header=[AUTH], timeout=20)
    return rfb.RfbClient(rfb.WebsocketTransport(ws))


def check_versions(board):
    for version in (b"RFB 003.003\n", b"RFB 003.007\n", b"RFB 003.008\n"):
        viewer = tcp_viewer(board)
        width, height, pf, name = viewer.handshake(version)
        wb.check((width, height, pf, name) == (1, 1, FORMAT_32, NAME),
                 "%r: ServerInit %r" % (version, (width, height, pf, name)))
        viewer.request(False)
        wb.check(viewer.nothing_arrives(1.0), "no rectangles without a streamable display")
        viewer.close()
    viewer = tcp_viewer(board)
    viewer.read(12)
    viewer.send(b"RFB 003.008\n")
    wb.check(viewer.read(2) == b"\x01\x01", "one security type, None")
    viewer.send(b"\x02")
    refusal = viewer.read(33)
    wb.check(refusal == b"\x00\x00\x00\x01\x00\x00\x00\x19Unsupported security type", refusal)
    wb.check(viewer.closed_by_board(), "the refused viewer is disconnected")
    viewer = tcp_viewer(board)
    viewer.read(12)
    viewer.send(b"RFB 004.000\n")
    wb.check(viewer.closed_by_board(), "a foreign version text ends the stream")


def check_hostile_messages(board):
    """Each message ends that viewer (or the viewer leaves mid-message);
    the next viewer, the web service and the console are unharmed."""
    bad_format = struct.pack(">Bxxx BBBB HHH BBB xxx", 0, 24, 24, 0, 1, 255, 255, 255, 16, 8, 0)
    bad_max = struct.pack(">Bxxx BBBB HHH BBB xxx", 0, 32, 24, 0, 1, 100, 255, 255, 16, 8, 0)
    request = struct.pack(">BBHHHH", 3, 0, 0, 0, 1, 1)
    cases = [
        ("unknown message type", b"\x09" + b"\x00" * 8, True),
        ("24 bits per pixel", bad_format + request, True),
        ("a maximum of 100", bad_max + request, True),
        ("65535 encodings, then gone", b"\x02\x00\xff\xff" + b"\x00\x00\x00\x05" * 100, False),
        ("4 GB of cut text, then gone", b"\x06\x00\x00\x00\xff\xff\xff\xff" + b"x" * 5000, False),
        ("half a key event, then gone", b"\x04\x01\x00", False),
    ]
    for name, data, board_closes in cases:
        viewer = tcp_viewer(board)
        viewer.handshake()
        viewer.send(data)
        if board_closes:
            wb.check(viewer.closed_by_board(), "%s: the board ends the stream" % name)
        viewer.close()
        viewer = tcp_viewer(board)
        wb.check(viewer.handshake()[:2] == (1, 1), "%s: the next viewer is served" % name)
        viewer.close()
        wb.check(board.curl("/bk/version.json")[0] == 200, "%s: the web service answers" % name)
    wb.check(board.proc.poll() is None, "the board runs on")


def check_keys_and_replacement(board):
    # A plain TCP viewer without the keys setting cannot type.
    tcp = tcp_viewer(board)
    tcp.handshake()
    tcp.type_keys("\r")
    wb.check(tcp.nothing_arrives(1.0), "nothing comes back")
    wb.check(b">>> " not in board.transcript(), "the Return key did not reach the console")
    # The websocket path keeps the web service's password.
    status = board.curl("/bk/display/", "-H", "Upgrade: websocket", auth=False)[0]
    wb.check(status == 401, "the display websocket needs the password (%d)" % status)
    # A websocket viewer replaces the TCP one, and can type: Return enters
    # the REPL, Control+C interrupts a sleeping program.
    first = ws_viewer(board)
    wb.check(tcp.closed_by_board(), "the TCP viewer was replaced")
    first.handshake()
    first.type_keys("\r")
    after = board.wait_console(b">>> ")
    first.type_keys("import time\rtime.sleep(1000)\r")
    after = board.wait_console(b"time.sleep(1000)\r\n", after=after)
    first.key(0xFFE3, 1)
    first.key(ord("c"), 1)
    first.key(ord("c"), 0)
    first.key(0xFFE3, 0)
    after = board.wait_console(b"KeyboardInterrupt", after=after)
    check_interrupt_behind_flood(board, first, after)
    # A second websocket viewer: the first is sent the close status 4000.
    second = ws_viewer(board)
    wb.check(first.closed_by_board(), "the first viewer was replaced")
    wb.check(first.t.close_status == 4000, "close status %r" % first.t.close_status)
    wb.check(second.handshake()[:2] == (1, 1), "the second viewer is served")
    second.close()


def check_interrupt_behind_flood(board, viewer, after):
    """Control+C behind 100 000 keys sent at once interrupts a sleeping
    program, and the keys before it are dropped: the viewer's messages are
    taken as they come, not at the pace of small reads."""
    viewer.type_keys("time.sleep(1000)\r")
    after = board.wait_console(b"time.sleep(1000)\r\n", after=after)
    flood = b"".join(struct.pack(">BBxxI", 4, down, ord("a") + i % 26) for i in range(100000) for down in (1, 0))
    control_c = b"".join(struct.pack(">BBxxI", 4, down, keysym)
                         for keysym, down in ((0xFFE3, 1), (ord("c"), 1), (ord("c"), 0), (0xFFE3, 0)))
    sent = []
    sender = threading.Thread(target=lambda: sent.append(viewer.send(flood + control_c)), daemon=True)
    sender.start()
    after = board.wait_console(b"KeyboardInterrupt", after=after)
    sender.join(20)
    wb.check(sent == [None], "the keys went out whole")
    viewer.type_keys("print(6*7)\r")
    board.wait_console(b"42\r\n", after=after)


def key_events(text):
    """The viewer's key messages typing `text`, Ctrl-C as Control+c."""
    keys = []
    for ch in text:
        if ch == "\x03":
            keys += [(0xFFE3, 1), (ord("c"), 1), (ord("c"), 0), (0xFFE3, 0)]
        else:
            keysym = 0xFF0D if ch == "\r" else ord(ch)
            keys += [(keysym, 1), (keysym, 0)]
    return b"".join(struct.pack(">BBxxI", 4, down, keysym) for keysym, down in keys)


def check_interrupt_sent_with_the_loop(board, viewer, after):
    """The line that starts a loop and Control+C typed at once: it stops the
    loop, whether the console's key ring holds it when the loop starts or it
    waits behind more keys; the line after it reaches the REPL."""
    for filler in (0, 300):
        start = after
        viewer.send(key_events("while True: pass\r\r" + "#" * filler + "\x03print(6*7)\r"))
        after = board.wait_console(b"42\r\n", after=start)
        got = board.transcript()[start:after]
        wb.check(got.count(b"KeyboardInterrupt") == 1 and b"#" not in got,
                 "Control+C behind %d keys: what the console got: %r" % (filler, got))
    return after


def check_loopback_only(board):
    with socket.socket() as s:
        s.settimeout(5)
        wb.check(s.connect_ex(("127.0.0.2", board.vnc_port)) != 0, "the port is reachable on 127.0.0.2")


def check_tcp_keys(args):
    with start_board(args, keys=True) as board:
        board.wait_console(b"code ran")
        board.wait_listening()
        viewer = tcp_viewer(board)
        viewer.handshake()
        viewer.type_keys("\r")
        after = board.wait_console(b">>> ")
        viewer.type_keys("print(6*7)\r")
        board.wait_console(b"42\r\n", after=after)
        # Keys typed while the program reads none of them all reach it, in
        # order: a line far longer than the console's key ring, read once
        # the console holds all of it.
        viewer.type_keys("import time, supervisor; exec(\"while supervisor.runtime.serial_bytes_available < 301: "
                         "time.sleep(0.05)\"); print('got', input())\r", pause=0)
        after = board.wait_console(b"print('got', input())\r\n", after=after)
        line = "".join(chr(ord("a") + i % 26) for i in range(300))
        viewer.type_keys(line + "\r", pause=0)
        after = board.wait_console(("got %s\r\n" % line).encode(), after=after)
        after = check_interrupt_sent_with_the_loop(board, viewer, after)
        check_interrupt_behind_flood(board, viewer, after)


def main():
    args = wb.bh.script_args()
    with start_board(args, keys=False) as board:
        board.wait_console(b"code ran")
        board.wait_listening()
        check_versions(board)
        check_hostile_messages(board)
        check_loopback_only(board)
        check_keys_and_replacement(board)
    check_tcp_keys(args)
    print("ok")


if __name__ == "__main__":
    main()
