# A bytearray or array that a readinto fills (a file's, an SPI or I2C bus's, a card's) keeps
# its size until the call returns: a resize of it meanwhile, by the code a
# sound's read runs on the output's thread (while the program's call waits)
# or by a file device's own code on the program's thread, raises
# BufferError, and every byte read lands in the buffer.  Resizes that keep the length, and
# resizes once the call has returned, work as before.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: sd-card 1024
import array
import os
import storage
import time

import bitbangio
import bitmapfilter
import board
import busdisplay
import busio
import displayio
import fourwire
import struct
import sdcardio
from microcontroller import pin
from audio_read_hook import HookedDevice, mount_sound

sound_device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)

data_device = HookedDevice(128)
storage.VfsFat.mkfs(data_device)
os.mkdir("/data")
storage.mount(storage.VfsFat(data_device), "/data")
CONTENT = bytes(range(256)) * 8
with open("/data/f.bin", "wb") as f:
    f.write(CONTENT)

def grow(b):
    b += b"\x01" * 4096


def shrink_slice(b):
    b[0:10] = b""


def grow_slice(b):
    b[0:1] = b"\x01\x02"


def same_length_slice(b):
    b[0:2] = b"\x07\x07"


RESIZES = [
    ("extend", lambda b: b.extend(b"\x01" * 4096)),
    ("+=", grow),
    ("append", lambda b: b.append(1)),
    ("shrink slice", shrink_slice),
    ("grow slice", grow_slice),
    ("same-length slice", same_length_slice),
]


def attempt(resize, buf, seen):
    def hook():
        try:
            resize(buf)
            seen.append("done")
        except Exception as e:
            seen.append("%s: %s" % (type(e).__name__, e))

    return hook


def read_while(name, resize, make, other_thread, view=lambda b: b):
    buf = make()
    seen = []
    with open("/data/f.bin", "rb") as f:
        f.seek(1024)
        if other_thread:
            # The program's device waits; the output's read code resizes.
            def slow():
                while not seen:
                    time.sleep(0.01)

            data_device.hook = slow
            sound_device.hook = attempt(resize, buf, seen)
        else:
            data_device.hook = attempt(resize, buf, seen)
        n = f.readinto(view(buf))
    print(name, "| %s |" % ("output's thread" if other_thread else "device code"), seen[0], "| read", n,
          "| bytes in place:", bytes(buf[:n]) == CONTENT[1024:1024 + n], "| length", len(buf))
    resize(buf)
    print("  after the call:", len(buf))


for other_thread in (True, False):
    for name, resize in RESIZES:
        read_while("bytearray " + name, resize, lambda: bytearray(1024), other_thread)
    read_while("array extend", lambda a: a.extend(array.array("B", [1] * 4096)), lambda: array.array("B", bytes(1024)),
               other_thread)
    # Read through a view: the memory the view shows is lent, so the array
    # under it keeps its size.
    read_while("bytearray extend, read into a memoryview", RESIZES[0][1], lambda: bytearray(1024), other_thread,
               memoryview)
    read_while("bytearray extend, read into a memoryview slice", RESIZES[0][1], lambda: bytearray(1024),
               other_thread, lambda b: memoryview(b)[0:])


# A bus transfer into the buffer while the output's read code grows it.
# The code runs at the first read of the sound after it is armed, which may
# come between two transfers (the resize then works): each round arms it
# again until it has come during one.
def transfer_while(name, transfer):
    for _ in range(20):
        buf = bytearray(4096)
        seen = []
        sound_device.hook = attempt(lambda b: b.extend(b"\x01" * 4096), buf, seen)
        while not seen:
            transfer(buf)
        if seen[0] != "done":
            break
    print(name, "|", seen[0], "| length", len(buf))


bitbang = bitbangio.SPI(pin.P_07, MOSI=pin.P_08, MISO=pin.P_09)
bitbang.try_lock()
transfer_while("bitbangio readinto", bitbang.readinto)
transfer_while("bitbangio write_readinto", lambda b: bitbang.write_readinto(bytes(len(b)), b))
bitbang.deinit()
spi = busio.SPI(pin.P_10, MOSI=pin.P_11, MISO=pin.P_12)
spi.try_lock()
spi.configure(baudrate=100000)
transfer_while("busio readinto", spi.readinto)
transfer_while("busio write_readinto", lambda b: spi.write_readinto(bytes(len(b)), b))
spi.deinit()
card = sdcardio.SDCard(board.SPI(), pin.P_10)
transfer_while("sdcardio readblocks", lambda b: card.readblocks(0, b))
card.deinit()
i2c = board.I2C()
i2c.try_lock()
transfer_while("busio I2C readfrom_into", lambda b: i2c.readfrom_into(0x50, b))
transfer_while("busio I2C writeto_then_readfrom", lambda b: i2c.writeto_then_readfrom(0x50, b"\x00", b))
transfer_while("busio I2C readfrom_into a memoryview", lambda b: i2c.readfrom_into(0x50, memoryview(b)))
i2c.unlock()
i2s.deinit()


# Python code a native call runs on the program's thread while it writes the
# buffer: a blend table's lookup, a row rendered from a bitmap file on a
# Python block device.  The resize it tries raises BufferError, the call's
# writes all land in the buffer.
def precompute():
    table = bytearray(4096)
    seen = []

    def lookup(a, b):
        if not seen:
            attempt(lambda t: t.extend(b"\x01" * 4096), table, seen)()
        return 1.0

    bitmapfilter.blend_precompute(lookup, table)
    print("blend_precompute |", seen[0], "| table whole:", table == b"\x3f" * 4096, "| length", len(table))


def bmp16(width, height):
    """A 16-bit BMP (5-6-5 masks), every pixel white."""
    pixels = b"\xff" * (width * height * 2)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 3, len(pixels), 0, 0, 0, 0)
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    return b"BM" + struct.pack("<IHHI", 66 + len(pixels), 0, 0, 66) + info + masks + pixels


def fill_row():
    with open("/data/white.bmp", "wb") as f:
        f.write(bmp16(8, 256))
    displayio.release_displays()
    spi = board.SPI()
    bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
    display = busdisplay.BusDisplay(bus, b"", width=8, height=4, auto_refresh=False)
    odb = displayio.OnDiskBitmap("/data/white.bmp")
    group = displayio.Group()
    group.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))
    display.root_group = group
    buf = bytearray(16)
    seen = []
    data_device.hook = attempt(lambda b: b.extend(b"\x01" * 4096), buf, seen)
    display.fill_row(1, buf)
    print("fill_row |", seen[0] if seen else "not read", "| row whole:", buf == b"\xff" * 16, "| length", len(buf))
    displayio.release_displays()
    spi.deinit()


precompute()
fill_row()
