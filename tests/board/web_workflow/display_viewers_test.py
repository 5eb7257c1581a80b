#!/usr/bin/env python3
"""The display stream of a program-made 320 x 240 RGB565 bus display
(stream_display.py) to real viewers: the RFB client of rfb_client.py checks
the exact updates (75 rectangles of 64 x 16 in Raw and in Hextile, every
pixel; DesktopSize and the four rectangles of a 100 x 20 display after a
resize), vncsnapshot's picture matches the pattern, xtightvncviewer in a
headless X server shows it (the screen captured with xwd) and its key
presses reach the console, and Control+C over the websocket interrupts the
program.

Usage: display_viewers_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rfb_client as rfb  # noqa: E402
import stream_display as sd  # noqa: E402
import web_board as wb  # noqa: E402

websocket = wb.import_websocket()
AUTH = "Authorization: Basic " + base64.b64encode((":" + wb.PASSWORD).encode()).decode()
FORMAT_565 = bytes([16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0])


def close_enough(got, want, slack=10):
    return all(abs(a - b) <= slack for a, b in zip(got, want))


def tcp_viewer(board):
    return rfb.tcp_viewer(board.vnc_port)


def check_exact_updates(board):
    for encodings, expected in (((0, 5), 0), ((5, 0), 5)):
        viewer = tcp_viewer(board)
        width, height, pf, _ = viewer.handshake()
        wb.check((width, height, pf) == (320, 240, FORMAT_565), "ServerInit %r" % ((width, height, pf),))
        viewer.set_encodings(*encodings)
        viewer.request(False)
        rects = viewer.read_update()
        wb.check(len(rects) == 75, "%d rectangles" % len(rects))
        wb.check(all(r[2:5] == (64, 16, expected) for r in rects), "64 x 16 rectangles of encoding %d" % expected)
        wrong = [(x, y) for y in range(240) for x in range(320) if viewer.pixels.get((x, y)) != sd.expected_565(x, y)]
        wb.check(not wrong, "encoding %d: %d pixels differ, first %r" % (expected, len(wrong), wrong[:3]))
        viewer.close()


def check_vncsnapshot(board, tmp):
    from PIL import Image
    out = os.path.join(tmp, "snapshot.jpg")
    proc = subprocess.run(["vncsnapshot", "-quality", "100", "127.0.0.1::%d" % board.vnc_port, out],
                          capture_output=True, timeout=60)
    wb.check(proc.returncode == 0, "vncsnapshot failed: %r" % proc.stderr)
    image = Image.open(out).convert("RGB")
    wb.check(image.size == (320, 240), "snapshot size %r" % (image.size,))
    for x, y in sd.block_centres():
        got = image.getpixel((x, y))
        wb.check(close_enough(got, sd.expected_rgb(x, y)), "snapshot at %d,%d: %r" % (x, y, got))


def read_xwd(path):
    """The screen of an xwd capture as a function (x, y) -> (r, g, b); only
    the 24- and 32-bit TrueColor captures of Xvfb are read."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    wb.check(bits_per_pixel == 32, "a 32-bit capture, not %d" % bits_per_pixel)
    pixels = data[header_size + 12 * ncolors:]
    order = "little" if byte_order == 0 else "big"

    def at(x, y):
        v = int.from_bytes(pixels[y * bytes_per_line + 4 * x:y * bytes_per_line + 4 * x + 4], order)
        return (v >> 16) & 255, (v >> 8) & 255, v & 255
    return width, height, at


def find_picture(width, height, at):
    """Where the streamed screen lies in the capture, or None."""
    first = sd.expected_rgb(0, 0)
    for oy in range(0, height - 240 + 1):
        for ox in range(0, width - 320 + 1):
            if at(ox, oy) != first:
                continue
            if all(at(ox + x, oy + y) == sd.expected_rgb(x, y)
                   for x, y in [(39, 39), (40, 0), (0, 40), (319, 239), (160, 120)]):
                return ox, oy
    return None


def check_tightvnc(board, tmp):
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    viewer = None
    try:
        display = ":" + xvfb.stdout.readline().decode().strip()
        env = dict(os.environ, DISPLAY=display)
        viewer = subprocess.Popen(["xtightvncviewer", "-encodings", "hextile raw", "127.0.0.1::%d" % board.vnc_port],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        capture = os.path.join(tmp, "screen.xwd")
        deadline = time.monotonic() + 60
        where = None
        while where is None:
            wb.check(time.monotonic() < deadline, "the viewer never showed the screen")
            wb.check(viewer.poll() is None, "the viewer ended")
            time.sleep(0.5)
            subprocess.run(["xwd", "-root", "-silent", "-out", capture], env=env, check=True)
            where = find_picture(*read_xwd(capture))
        width, height, at = read_xwd(capture)
        ox, oy = where
        wrong = [(x, y) for y in range(240) for x in range(320) if at(ox + x, oy + y) != sd.expected_rgb(x, y)]
        wb.check(not wrong, "the viewer's screen differs at %d pixels, first %r" % (len(wrong), wrong[:3]))
        # Its key presses are console input (BRASSWICK_WEB_VNC_KEYS is on).
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "native_sim"], env=env,
                                capture_output=True, text=True, timeout=30).stdout.split()[0]
        # No window manager: the keyboard follows the pointer.
        subprocess.run(["xdotool", "mousemove", "--window", window, "160", "120"], env=env, check=True, timeout=30)
        after = len(board.transcript())
        subprocess.run(["xdotool", "type", "--delay", "100", "hello"], env=env, check=True, timeout=30)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True, timeout=30)
        board.wait_console(b"typed hello\r\n", after=after)
    finally:
        if viewer is not None:
            viewer.kill()
            viewer.wait()
        xvfb.kill()
        xvfb.wait()


def check_resize(board):
    viewer = tcp_viewer(board)
    viewer.handshake()
    viewer.set_encodings(0, rfb.DESKTOP_SIZE)
    viewer.request(False)
    wb.check(len(viewer.read_update()) == 75, "the whole screen first")
    after = len(board.transcript())
    board.send_console(b"resize\r")
    board.wait_console(b"resized", after=after)
    viewer.request(True)
    rects = viewer.read_update()
    wb.check([r[:5] for r in rects] == [(0, 0, 100, 20, rfb.DESKTOP_SIZE)], "DesktopSize %r" % rects)
    viewer.request(True)
    rects = viewer.read_update()
    wb.check([r[:4] for r in rects] == [(0, 0, 64, 16), (64, 0, 36, 16), (0, 16, 64, 4), (64, 16, 36, 4)],
             "the four rectangles of 100 x 20: %r" % [r[:4] for r in rects])
    viewer.close()


def check_ctrl_c_over_websocket(board):
    ws = websocket.create_connection("ws://127.0.0.1:%d/bk/display/" % board.port, header=[AUTH], timeout=20)
    viewer = rfb.RfbClient(rfb.WebsocketTransport(ws))
    viewer.handshake()
    after = len(board.transcript())
    viewer.key(0xFFE3, 1)
    viewer.key(ord("c"), 1)
    board.wait_console(b"KeyboardInterrupt", after=after)
    viewer.close()


def main():
    args = wb.bh.script_args()
    for tool in ("vncsnapshot", "xtightvncviewer", "Xvfb", "xwd", "xdotool"):
        wb.check(shutil.which(tool) is not None, "%s is missing (tools/install-deps.sh installs it)" % tool)
    port, vnc_port = wb.free_port(), wb.free_port()
    extra = "BRASSWICK_WEB_VNC_PORT = %d\nBRASSWICK_WEB_VNC_KEYS = true\n" % vnc_port
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": sd.PROGRAM}, port=port,
                     settings=wb.settings_toml(wb.PASSWORD, port, extra)) as board, \
            tempfile.TemporaryDirectory(prefix="viewers-") as tmp:
        board.vnc_port = vnc_port
        board.wait_console(b"shown")
        board.wait_listening()
        check_exact_updates(board)
        check_vncsnapshot(board, tmp)
        check_tightvnc(board, tmp)
        check_resize(board)
        check_ctrl_c_over_websocket(board)
    print("ok")


if __name__ == "__main__":
    main()
