# What a program does with a FramebufferDisplay over a small memory
# display: a shape in a group, the picture read back from the frame memory,
# rotation turning the picture, automatic refresh drawing on its own, and
# the release that takes the framebuffer with it.
import time

import board
import displayio
import framebufferio
import sharpdisplay
from microcontroller import pin

W, H = 16, 8
STRIDE = 1 + W // 8 + 1  # line address, pixels, zero byte


def picture(fb):
    # One text line a panel line, "#" for a lit pixel (the first pixel in
    # the most significant bit).
    memory = bytes(fb)
    lines = []
    for y in range(H):
        start = 1 + y * STRIDE + 1
        pixels = memory[start:start + W // 8]
        lines.append("".join("#" if pixels[x // 8] & (0x80 >> (x % 8)) else "." for x in range(W)))
    return "\n".join(lines)


displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), pin.P_05, W, H)
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
print("size", display.width, display.height, "rotation", display.rotation, "auto", display.auto_refresh)
print("framebuffer is fb", display.framebuffer is fb)

palette = displayio.Palette(2)
palette[0] = 0x000000
palette[1] = 0xFFFFFF
bitmap = displayio.Bitmap(4, 3, 2)
for y in range(3):
    bitmap[0, y] = 1  # the upright of an L
for x in range(4):
    bitmap[x, 2] = 1  # its foot
shape = displayio.TileGrid(bitmap, pixel_shader=palette, x=2, y=1)
group = displayio.Group()
group.append(shape)
display.root_group = group
print("refresh", display.refresh())
print(picture(fb))

for rotation in (90, 180):
    display.rotation = rotation
    print("rotation", display.rotation, "size", display.width, display.height, "refresh", display.refresh())
    print(picture(fb))

display.rotation = 0
display.auto_refresh = True
shape.x = 10
time.sleep(0.2)
print("moved with auto refresh, no call")
print(picture(fb))

display.root_group = None
time.sleep(0.2)
print("no root group: dark", picture(fb).count("#"))

displayio.release_displays()
try:
    bytes(fb)
except ValueError as e:
    print("released with the display ->", e)
try:
    display.refresh()
except Exception as e:
    print("display after release ->", type(e).__name__, e)
