# Native work that reads a file may run Python code: here the volume's
# block device is written in Python, and its readblocks, armed for one row,
# closes or deinitialises the object whose work is reading (or the bitmap
# it writes into, or calls into the object again).  Each row prints the
# error or the normal result; none may end the board.
# board: lib ram_block_device
# board: lib jpeg_samples
import audiomp3
import board
import busdisplay
import epaperdisplay
import displayio
import fourwire
import io
import struct
import storage
import bitmaptools
from displayio import Bitmap, Group, OnDiskBitmap, TileGrid
from gifio import OnDiskGif
from jpeg_samples import QUAD
from jpegio import JpegDecoder
from microcontroller import pin
from ram_block_device import RAMBlockDevice


class HookedDevice(RAMBlockDevice):
    hook = None
    fired = False

    def readblocks(self, block, buf):
        hook, self.hook = self.hook, None
        if hook is not None:
            self.fired = True
            hook()
        super().readblocks(block, buf)


bdev = HookedDevice(128)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")

# MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo: a silent frame.
FRAME = b"\xff\xfb\x90\x64" + bytes(413)


def bmp24(width, height):
    pixels = bytes(range(256)) * (width * height * 3 // 256)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels


def gif(width, height, indexes):
    """A GIF89a file of one frame; 8-bit codes with a clear code every 126."""
    table = bytes((0, 0, 0, 255, 0, 0)) + bytes(3 * 126)
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0) + table
    out += struct.pack("<BHHHHBB", 0x2C, 0, 0, width, height, 0, 7)
    for i in range(0, len(indexes), 126):
        part = bytes(indexes[i:i + 126])
        out += bytes((len(part) + 1, 0x80)) + part
    return out + b"\x01\x81\x00;"


# The image starts one byte in, so the decoder's reads go through the
# file's sector buffer and the second sector is read inside open.
for name, data in (("/sd/quad.jpg", b"-" + QUAD), ("/sd/big.gif", gif(64, 32, [1] * 2048)), ("/sd/rows.bin", bytes(4096)),
                   ("/sd/silence.mp3", FRAME * 20), ("/sd/pic.bmp", bmp24(32, 32))):
    with open(name, "wb") as f:
        f.write(data)


def row(name, work, hook):
    bdev.fired = False
    try:
        result = work(hook)
    except Exception as e:
        result = "%s %s" % (type(e).__name__, e)
    print(name, "->", result, "(fired)" if bdev.fired else "(not fired)")


def jpeg_open(action):
    d = JpegDecoder()
    f = open("/sd/quad.jpg", "rb")
    f.read(1)
    bdev.hook = lambda: action(d, None, f)
    return d.open(f)


def gif_frame(action):
    g = OnDiskGif("/sd/big.gif")
    bdev.hook = lambda: action(g, g.bitmap, None)
    return g.next_frame()


def readinto(action):
    b = Bitmap(32, 32, 65536)
    with open("/sd/rows.bin", "rb") as f:
        bdev.hook = lambda: action(None, b, f)
        bitmaptools.readinto(b, f, 16)
    return b[0, 0]


def mp3_file(action):
    m = audiomp3.MP3Decoder(io.BytesIO(FRAME * 2))
    f = open("/sd/silence.mp3", "rb")
    bdev.hook = lambda: action(m, None, f)
    m.file = f
    return m.sample_rate


def refresh(action):
    displayio.release_displays()
    spi = board.SPI()
    bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
    display = busdisplay.BusDisplay(bus, b"", width=32, height=32, auto_refresh=False)
    odb = OnDiskBitmap("/sd/pic.bmp")
    group = Group()
    group.append(TileGrid(odb, pixel_shader=odb.pixel_shader))
    display.root_group = group
    bdev.hook = lambda: action(odb, None, spi)
    try:
        return display.refresh()
    finally:
        displayio.release_displays()


def epaper_refresh(action):
    displayio.release_displays()
    spi = board.SPI()
    bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
    display = epaperdisplay.EPaperDisplay(bus, b"\x12\x00", b"\x10\x01\x01", width=32, height=32, ram_width=32,
                                          ram_height=32, write_black_ram_command=0x24, refresh_display_command=0x20,
                                          refresh_time=0, seconds_per_frame=0)
    odb = OnDiskBitmap("/sd/pic.bmp")
    group = Group()
    group.append(TileGrid(odb, pixel_shader=odb.pixel_shader))
    display.root_group = group
    bdev.hook = lambda: action(odb, None, spi)
    try:
        return display.refresh()
    finally:
        displayio.release_displays()


def release_displays(obj, bitmap, f):
    displayio.release_displays()


def deinit_self(obj, bitmap, f):
    obj.deinit()


def deinit_bitmap(obj, bitmap, f):
    bitmap.deinit()


def deinit_bus(obj, bitmap, spi):
    spi.deinit()


def reopen(obj, bitmap, f):
    try:
        obj.open(QUAD)
    except OSError as e:
        print("  inner open: OSError", e.errno)


for name, work, hooks in (("jpeg open", jpeg_open, (deinit_self, reopen)),
                          ("gif next_frame", gif_frame, (deinit_self, deinit_bitmap)),
                          ("bitmaptools.readinto", readinto, (deinit_bitmap,)),
                          ("mp3 file", mp3_file, (deinit_self,)),
                          ("display refresh", refresh, (deinit_self, deinit_bus)),
                          ("e-paper refresh", epaper_refresh, (deinit_bus, release_displays))):
    for hook in hooks:
        row(name + " x " + hook.__name__, work, hook)
print("board goes on:", sum(range(10)))
