#!/usr/bin/env python3
"""A framebuffer display in the first slot is streamed from the framebuffer's
memory: a 64 x 16 memory display whose left half a program draws white
reaches an RFB viewer as a 64 x 16 screen, white on the left and black on
the right.

Usage: display_stream_framebuffer_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rfb_client as rfb  # noqa: E402
import web_board as wb  # noqa: E402

PROGRAM = b'''
import busio, displayio, framebufferio, sharpdisplay, time
from microcontroller import pin
displayio.release_displays()
spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
fb = sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_13, 64, 16)
d = framebufferio.FramebufferDisplay(fb)
bmp = displayio.Bitmap(64, 16, 2)
for x in range(32):
    for y in range(16):
        bmp[x, y] = 1
pal = displayio.Palette(2)
pal[0] = 0x000000
pal[1] = 0xFFFFFF
g = displayio.Group()
g.append(displayio.TileGrid(bmp, pixel_shader=pal))
d.root_group = g
d.refresh()
print("shown")
while True:
    time.sleep(1)
'''


def main():
    args = wb.bh.script_args()
    board, vnc_port = wb.vnc_board(args, {"/code.py": PROGRAM})
    with board:
        board.wait_console(b"shown")
        board.wait_listening()
        viewer = rfb.tcp_viewer(vnc_port)
        width, height, _, _ = viewer.handshake()
        wb.check((width, height) == (64, 16), "ServerInit %r" % ((width, height),))
        viewer.set_encodings(0)
        viewer.request(False)
        viewer.read_update()
        wrong = [(x, y) for y in range(16) for x in range(64)
                 if viewer.pixels.get((x, y)) != (0xFFFFFF if x < 32 else 0)]
        wb.check(not wrong, "%d pixels differ, first %r" % (len(wrong), wrong[:3]))
        viewer.close()
    print("ok")


if __name__ == "__main__":
    main()
