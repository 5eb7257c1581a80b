# The memory-display framebuffer's transfer image, read with bytes(fb):
# its length, the command byte whose VCOM bit alternates with every
# transfer, the line addresses, the pixels a FramebufferDisplay draws, and
# nothing sent while the program holds the SPI bus.
import struct

import board
import digitalio
import displayio
import framebufferio
import sharpdisplay
from microcontroller import pin

displayio.release_displays()
spi = board.SPI()
fb = sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_05, 400, 240)
memory = bytes(fb)
print("length", len(memory), "command", hex(memory[0]))
print("line 0 address", hex(memory[1]), "line 1", hex(memory[1 + 52]), "line 239", hex(memory[1 + 239 * 52]))

display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
print("size", display.width, display.height)
white = displayio.Palette(1)
white[0] = 0xFFFFFF
group = displayio.Group()
dot = displayio.TileGrid(displayio.Bitmap(1, 1, 1), pixel_shader=white, x=9, y=10)
group.append(dot)
display.root_group = group
display.refresh()
memory = bytes(fb)
print("first transfer", hex(memory[0]))
line = 1 + 10 * 52
print("line 10: address", hex(memory[line]), "pixels", memory[line + 1:line + 4].hex(), "zero", memory[line + 51])
print("line 11 is dark", memory[line + 52 + 1:line + 52 + 4].hex())
display.refresh()
print("nothing changed: no transfer", hex(bytes(fb)[0]))
dot.x = 10
display.refresh()
print("second transfer", hex(bytes(fb)[0]), memory[line + 1:line + 4].hex(), bytes(fb)[line + 1:line + 4].hex())

spi.try_lock()
dot.x = 11
display.refresh()
print("bus held: drawn but not sent", hex(bytes(fb)[0]), bytes(fb)[line + 1:line + 4].hex())
spi.unlock()
dot.y = 20
display.refresh()
print("bus free again", hex(bytes(fb)[0]))

for label, call in [
    ("write access", lambda: struct.pack_into("B", fb, 0, 1)),
    ("fill_row on 1 bit", lambda: display.fill_row(0, bytearray(800))),
    ("fill_row into an array", lambda: display.fill_row(0, __import__("array").array("H", [0] * 400))),
    ("brightness", lambda: display.brightness),
    ("brightness 1.5", lambda: setattr(display, "brightness", 1.5)),
    ("brightness 0.5", lambda: setattr(display, "brightness", 0.5)),
    ("show", lambda: display.show(group)),
]:
    try:
        call()
        print(label, "-> no error")
    except Exception as e:
        print(label, "->", type(e).__name__, e)
inner = displayio.Group()
displayio.Group().append(inner)
try:
    display.root_group = inner
except ValueError as e:
    print("group in a group ->", e, display.root_group is group)

# A panel 168 pixels wide: drawing whole 16-pixel cells reaches each line's
# zero byte, which still goes out as zero.
displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_05, 168, 4)
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
full = displayio.Group()
full.append(displayio.TileGrid(displayio.Bitmap(176, 4, 1), pixel_shader=white))
display.root_group = full
display.refresh()
memory = bytes(fb)
print("168 wide: stride 23, pixels", memory[2:5].hex(), "zero bytes", [memory[1 + y * 23 + 22] for y in range(4)])

displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_05, 176, 176, jdi_display=True)
memory = bytes(fb)
print("JDI: length", len(memory), "command", hex(memory[0]), "addresses", memory[1], memory[1 + 90], memory[1 + 175 * 90])
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
display.refresh()
print("JDI first transfer", hex(bytes(fb)[0]))
fb.deinit()
fb.deinit()  # harmless again; the object keeps its type and refuses the rest
try:
    bytes(fb)
except ValueError as e:
    print(type(fb).__name__, "deinitialised ->", e)
held = digitalio.DigitalInOut(pin.P_06)
for label, call in [
    ("not SPI", lambda: sharpdisplay.SharpMemoryFramebuffer(displayio.Group(), pin.P_05, 8, 8)),
    ("pin in use", lambda: sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_06, 8, 8)),
    ("not a framebuffer", lambda: framebufferio.FramebufferDisplay(spi)),
    ("rotation 45", lambda: framebufferio.FramebufferDisplay(fb, rotation=45)),
]:
    try:
        call()
    except Exception as e:
        print(label, "->", type(e).__name__, e)
