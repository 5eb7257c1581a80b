#!/usr/bin/env python3
"""The board's display window on an X server (Xvfb): started without
--display_headless and with DISPLAY set, the board opens the window "Zephyr
Display" and shows in it what the PNG capture shows; a screenshot of the
X screen taken with xwd holds the capture's 320 x 240 pixels exactly.  Then
the window's close button (the window manager's WM_DELETE_WINDOW message,
sent here as a window manager would) ends the board as an interrupt from the
host does: with its clean-up and exit status 130.

Usage: window_test.py --brasswick EXE --bk-flash EXE
"""
import ctypes
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from captures_test import RECTANGLES, WHITE, Image, check, trace_file  # noqa: E402
from x_server import XServer  # noqa: E402


def read_xwd(data):
    """The pixels of an xwd dump of a TrueColor screen as rows of (r, g, b)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, version, width, height = fields[0], fields[1], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    check(version == 7 and bits_per_pixel in (24, 32) and masks == (0xFF0000, 0xFF00, 0xFF),
          "xwd header %r" % (fields,))
    size = bits_per_pixel // 8
    start = header_size + 12 * ncolors
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + (y + 1) * bytes_per_line]
        pixels = [int.from_bytes(line[i:i + size], "little" if byte_order == 0 else "big")
                  for i in range(0, width * size, size)]
        rows.append([((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF) for v in pixels])
    return rows


class ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def press_close_button(display_name, window):
    """Sends `window` WM_DELETE_WINDOW, what a window manager sends when its
    close button is pressed (Xvfb runs no window manager)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    check(display, "cannot open the X display")
    event = ClientMessage(type=33, send_event=1, display=display, window=window, format=32)  # 33: ClientMessage
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    check(x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)), "XSendEvent failed")
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def window_showing(env, shot):
    """The window's id and None when the X screen shows the window "Zephyr
    Display" holding the capture's pixels exactly, else what is wrong."""
    names = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    window = re.search(r'(0x[0-9a-f]+) "Zephyr Display"', names)
    if window is None:
        return None, "no window named Zephyr Display:\n" + names
    screen = read_xwd(subprocess.run(["xwd", "-root", "-silent"], env=env, capture_output=True, check=True).stdout)
    # The window's place on the screen: where the white rectangle starts.
    at = [(x, y) for y, row in enumerate(screen) for x, pixel in enumerate(row) if pixel == (255, 255, 255)]
    if not at:
        return None, "nothing white on the screen"
    left, top = at[0][0] - WHITE[0], at[0][1] - WHITE[1]
    wrong = [(x, y) for y in range(240) for x in range(320)
             if not (0 <= top + y < len(screen) and 0 <= left + x < len(screen[0]))
             or screen[top + y][left + x] != shot.getpixel((x, y))]
    if wrong:
        return None, "%d pixels of the window differ from the capture, first %r" % (len(wrong), wrong[:5])
    return int(window.group(1), 16), None


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        xvfb = XServer()
        env = xvfb.env
        board = None
        try:
            image = os.path.join(tmp, "flash.bin")
            program = RECTANGLES.replace("time.sleep(3)", "while True:\n    time.sleep(1)")
            bh.make_image(args.bk_flash, image, {"/code.py": program.encode()})
            capture = os.path.join(tmp, "shot.png")
            board = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                                      "--input-trace=" + trace_file(tmp, ["3500ms capture"]),
                                      "--display_capture_png=" + capture],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     cwd=tmp, env=env)
            bh.wait_for(board, lambda: os.path.exists(capture), "the window", "a capture", every=0.1)
            shot = Image.open(capture).convert("RGB")
            # The window thread presents the frame in its own time: look
            # until the screen shows it, as long as the board computes (the
            # sanitizer build on a host six times oversubscribed took over 30 s).
            showing = [None, None]

            def shown():
                showing[:] = window_showing(env, shot)
                return showing[1] is None
            bh.wait_for(board, shown, "the window", "the capture on the screen", every=0.2,
                        shown=lambda: showing[1])
            press_close_button(env["DISPLAY"], showing[0])
            bh.wait_for(board, lambda: board.poll() is not None, "the window", "the board's end on its close")
            ended = board.returncode
        finally:
            if board is not None:
                bh.kill_board(board)
            xvfb.stop()
        stderr = board.stderr.read().decode()
        check("headless" not in stderr, "the board ran headless: " + stderr)
        check(ended == 130, "closing the window ended the board with %r (130 expected)" % ended)
        print("closing the window ended the board with 130")
        print("the window showed the capture")


if __name__ == "__main__":
    main()
