# Code a sound's read runs on the output's thread while the program's thread
# is inside a native call that waits or runs the background work (a fill, a
# refresh, a display's init sequence, a transfer).  A deinit from there, of
# what that call works on or of anything else, and releasing the displays,
# are refused with a RuntimeError the code catches: the call finishes whole,
# and the program's own deinit afterwards works.  Each row arms the code at
# several moments: from the first read in the call, after 0, 20 and 50 ms.
# board: lib ram_block_device
# board: lib audio_read_hook
import bitbangio
import bitmaptools
import board
import busdisplay
import displayio
import epaperdisplay
import fourwire
import framebufferio
import sharpdisplay
import time
from microcontroller import pin

from audio_read_hook import mount_sound

device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
time.sleep(0.05)


def attempt(free, delay, seen):
    def hook():
        time.sleep(delay)
        try:
            free()
            seen.append("freed")
        except RuntimeError as e:
            seen.append("%s: %s" % (type(e).__name__, e))

    return hook


def run(name, make, call, frees):
    for free_name in frees:
        outcomes = set()
        for delay in (0, 0.02, 0.05):
            objects = make()
            seen = []
            device.hook = attempt(lambda: objects[free_name](), delay, seen)
            try:
                result = call(objects)
            except Exception as e:
                result = "%s: %s" % (type(e).__name__, e)
            while not seen:
                time.sleep(0.01)
            for release in objects["cleanup"]:
                release()
            outcomes.add((seen[0], result))
        for seen, result in sorted(outcomes):
            print(name, "x", free_name, "|", seen, "|", result)


def bitmap():
    bmp = displayio.Bitmap(160, 128, 4)
    return {"bmp.deinit": bmp.deinit, "bmp": bmp, "cleanup": (bmp.deinit,)}


def fill(objects):
    bmp = objects["bmp"]
    bitmaptools.boundary_fill(bmp, 0, 0, 1, 0)
    return bmp[159, 127]


def bus_display(init=b""):
    displayio.release_displays()
    spi = board.SPI()
    bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
    return {"spi": spi, "bus": bus, "init": init, "spi.deinit": spi.deinit,
            "release_displays": displayio.release_displays, "cleanup": (displayio.release_displays, spi.deinit)}


def with_picture(display):
    bmp = displayio.Bitmap(display.width, display.height, 2)
    bmp.fill(1)
    palette = displayio.Palette(2)
    palette[1] = 0xFFFFFF
    group = displayio.Group()
    group.append(displayio.TileGrid(bmp, pixel_shader=palette))
    display.root_group = group
    return display


def bus_refresh(objects):
    display = busdisplay.BusDisplay(objects["bus"], b"", width=160, height=128, auto_refresh=False)
    return with_picture(display).refresh()


# An init sequence of long delays: 0x01 command, 0x80 delay flag, 255 ms.
INIT = b"\x01\x80\xff\x11\x80\xff\x29\x80\xff"


def bus_init(objects):
    display = busdisplay.BusDisplay(objects["bus"], INIT, width=32, height=32, auto_refresh=False)
    return type(display).__name__


def epaper_refresh(objects):
    display = epaperdisplay.EPaperDisplay(objects["bus"], b"\x12\x80\x40", b"\x10\x01\x01", width=64, height=32,
                                          ram_width=64, ram_height=32, write_black_ram_command=0x24,
                                          refresh_display_command=0x20, refresh_time=0.2, seconds_per_frame=0.1)
    return with_picture(display).refresh()


def sharp():
    displayio.release_displays()
    spi = board.SPI()
    fb = sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_05, 144, 168)
    return {"fb": fb, "spi.deinit": spi.deinit, "fb.deinit": fb.deinit, "release_displays": displayio.release_displays,
            "cleanup": (displayio.release_displays, fb.deinit, spi.deinit)}


def sharp_refresh(objects):
    display = framebufferio.FramebufferDisplay(objects["fb"], auto_refresh=False)
    return with_picture(display).refresh()


def bitbang():
    spi = bitbangio.SPI(pin.P_07, MOSI=pin.P_08, MISO=pin.P_09)
    spi.try_lock()
    return {"spi": spi, "spi.deinit": spi.deinit, "cleanup": (spi.deinit,)}


def transfer(objects):
    inbuf = bytearray(4096)
    objects["spi"].write_readinto(bytes(range(256)) * 16, inbuf)
    return len(inbuf)


run("boundary_fill", bitmap, fill, ("bmp.deinit",))
run("BusDisplay refresh", bus_display, bus_refresh, ("spi.deinit", "release_displays"))
run("BusDisplay init", bus_display, bus_init, ("spi.deinit", "release_displays"))
run("EPaperDisplay refresh", bus_display, epaper_refresh, ("spi.deinit", "release_displays"))
run("FramebufferDisplay refresh", sharp, sharp_refresh, ("spi.deinit", "fb.deinit", "release_displays"))
run("bitbangio write_readinto", bitbang, transfer, ("spi.deinit",))
i2s.deinit()
print("board goes on:", sum(range(10)))
