# board: sd-card 1024
# Every class of the built-in modules that has deinit, used after deinit:
# every method called, every property read and written, the object passed
# to every function that takes one of its type, and objects that hold it
# asked to use it.  Each must raise the deinitialised ValueError; what does
# anything else is listed by name (TypeError for a call the arguments
# already refuse, or a member that stays usable), so a new member, a new
# class or a crash shows in the transcript.
import array
import io
import struct

import analogio
import async_spi
import audiobusio
import audiocore
import audiodelays
import audiofilters
import audiofreeverb
import audiomixer
import audiomp3
import bitbangio
import bitmapfilter
import bitmaptools
import board
import busdisplay
import busio
import digitalio
import displayio
import epaperdisplay
import fourwire
import framebufferio
import gifio
import i2cdisplaybus
import jpegio
import keypad
import keypad_demux
import pwmio
import rotaryio
import sdcardio
import sharpdisplay
import synthio
import touchio
import vandrell_bus_device.i2c_device
import vandrell_bus_device.spi_device
from microcontroller import pin

DEINIT = "Object has been deinitialized and can no longer be used. Create a new object."

displayio.release_displays()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def bmp(width, height):
    stride = (width * 3 + 3) & ~3
    pixels = bytes(stride * height)
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0) + pixels)


def wav():
    data = bytes(64)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


write("/d.bmp", bmp(4, 4))
write("/d.wav", wav())
with gifio.GifWriter("/d.gif", 4, 4, displayio.Colorspace.RGB565) as g:
    g.add_frame(displayio.Bitmap(4, 4, 65536))

MP3 = b"\xff\xfb\x90\x64" + bytes(413)


def uart():
    u = board.UART()
    u.timeout = 0  # it stays usable after deinit: a read must not wait
    return u


def raw():
    return audiocore.RawSample(array.array("h", [0] * 16), sample_rate=8000)


# One instance of each class; the pins are free ones of the board.
MAKERS = {
    "analogio.AnalogIn": lambda: analogio.AnalogIn(pin.P_02),
    "analogio.AnalogOut": lambda: analogio.AnalogOut(pin.P_03),
    "async_spi.SPI": lambda: async_spi.SPI(pin.P_10, MOSI=pin.P_11),
    "audiobusio.I2SOut": board.I2SOUT,
    "audiocore.RawSample": raw,
    "audiocore.WaveFile": lambda: audiocore.WaveFile("/d.wav"),
    "audiodelays.Chorus": lambda: audiodelays.Chorus(sample_rate=8000),
    "audiodelays.Echo": lambda: audiodelays.Echo(sample_rate=8000),
    "audiodelays.Flanger": lambda: audiodelays.Flanger(sample_rate=8000),
    "audiodelays.GranularPitchShift": lambda: audiodelays.GranularPitchShift(sample_rate=8000),
    "audiodelays.MultiTapDelay": lambda: audiodelays.MultiTapDelay(sample_rate=8000),
    "audiodelays.PitchShift": lambda: audiodelays.PitchShift(sample_rate=8000),
    "audiofilters.Distortion": lambda: audiofilters.Distortion(sample_rate=8000),
    "audiofilters.Filter": lambda: audiofilters.Filter(sample_rate=8000),
    "audiofilters.Phaser": lambda: audiofilters.Phaser(sample_rate=8000),
    "audiofreeverb.Freeverb": lambda: audiofreeverb.Freeverb(sample_rate=8000),
    "audiomixer.Mixer": lambda: audiomixer.Mixer(sample_rate=8000),
    "audiomp3.MP3Decoder": lambda: audiomp3.MP3Decoder(io.BytesIO(MP3)),
    "bitbangio.I2C": lambda: bitbangio.I2C(pin.P_05, pin.P_06),
    "bitbangio.SPI": lambda: bitbangio.SPI(pin.P_07, MOSI=pin.P_08),
    "busio.I2C": board.I2C,
    "busio.SPI": lambda: busio.SPI(pin.P_08, MOSI=pin.P_09),
    "busio.UART": uart,
    "digitalio.DigitalInOut": lambda: digitalio.DigitalInOut(pin.P_04),
    "displayio.Bitmap": lambda: displayio.Bitmap(4, 4, 65536),
    "displayio.OnDiskBitmap": lambda: displayio.OnDiskBitmap("/d.bmp"),
    "gifio.GifWriter": lambda: gifio.GifWriter("/w.gif", 4, 4, displayio.Colorspace.RGB565),
    "gifio.OnDiskGif": lambda: gifio.OnDiskGif("/d.gif"),
    "jpegio.JpegDecoder": jpegio.JpegDecoder,
    "keypad.KeyMatrix": lambda: keypad.KeyMatrix((pin.P_04,), (pin.P_05,)),
    "keypad.Keys": lambda: keypad.Keys((pin.P_04,), value_when_pressed=False),
    "keypad.ShiftRegisterKeys": lambda: keypad.ShiftRegisterKeys(
        clock=pin.P_04, data=pin.P_05, latch=pin.P_06, key_count=8, value_when_pressed=True),
    "keypad_demux.DemuxKeyMatrix": lambda: keypad_demux.DemuxKeyMatrix((pin.P_04,), (pin.P_05,)),
    "pwmio.PWMOut": lambda: pwmio.PWMOut(pin.P_01),
    "rotaryio.IncrementalEncoder": lambda: rotaryio.IncrementalEncoder(pin.P_08, pin.P_09),
    "sdcardio.SDCard": lambda: sdcardio.SDCard(board.SPI(), pin.P_10),
    "sharpdisplay.SharpMemoryFramebuffer": lambda: sharpdisplay.SharpMemoryFramebuffer(
        busio.SPI(pin.P_12, MOSI=pin.P_13), pin.P_15, 16, 4),
    "synthio.MidiTrack": lambda: synthio.MidiTrack(b"\x90\x40\x7f", 100, sample_rate=8000),
    "synthio.Synthesizer": lambda: synthio.Synthesizer(sample_rate=8000),
    "touchio.TouchIn": lambda: touchio.TouchIn(pin.P_19),
}

# Arguments for the methods that need some, so that the call reaches the
# object and not an argument check.
LIVE_BITMAP = displayio.Bitmap(4, 4, 65536)
ARGS = {
    "add_frame": (LIVE_BITMAP,),
    "configure": (),
    "decode": (LIVE_BITMAP,),
    "dirty": (),
    "fill": (0,),
    "open": (b"",),
    "play": (raw(),),
    "key_number_to_row_column": (0,),
    "note_info": (synthio.Note(440),),
    "press": (60,),
    "probe": (0x50,),
    "readblocks": (0, bytearray(512)),
    "readfrom_into": (0x50, bytearray(1)),
    "readinto": (bytearray(1),),
    "release": (60,),
    "row_column_to_key_number": (0, 0),
    "change": ((), ()),
    "release_then_press": ((), ()),
    "release_all_then_press": ((),),
    "send": (0, b""),
    "switch_to_input": (),
    "switch_to_output": (),
    "write": (b"\x00",),
    "write_readinto": (b"\x00", bytearray(1)),
    "writeblocks": (0, bytearray(512)),
    "writeto": (0x50, b"\x00"),
    "writeto_then_readfrom": (0x50, b"\x00", bytearray(1)),
    "readinto_start": (bytearray(1),),
    "write_start": (b"\x00",),
    "write_readinto_start": (b"\x00", bytearray(1)),
}
SKIP = ("deinit", "__del__", "__enter__", "__exit__")


def setitem(obj):
    obj[0] = 0


def add_frame(bitmap):
    with gifio.GifWriter("/x.gif", 4, 4, displayio.Colorspace.RGB565) as writer:
        writer.add_frame(bitmap)


def outcome(fn):
    try:
        result = fn()
        if hasattr(result, "send"):  # an asynchronous method: run it
            result.send(None)
        return "works"
    except ValueError as e:
        return "deinit" if str(e) == DEINIT else "ValueError " + str(e)
    except Exception as e:
        return type(e).__name__


def members(obj):
    """(member, outcome) of each method call, property read and write."""
    cls = type(obj)
    found = []
    for name in dir(obj):
        if name in SKIP or name.startswith("__"):
            continue
        kind = getattr(cls, name, None)
        if isinstance(kind, property):
            found.append((name, outcome(lambda: getattr(obj, name))))
            written = outcome(lambda: setattr(obj, name, 0))
            if written != "AttributeError":  # AttributeError: read-only
                found.append((name + "=", written))
        elif callable(kind) and not isinstance(kind, type):
            found.append((name + "()", outcome(lambda: getattr(obj, name)(*ARGS.get(name, ())))))
    # Subscripts and the buffer, where the class has them (TypeError: it
    # has not).
    for name, fn in (("[0]", lambda: obj[0]), ("[0]=", lambda: setitem(obj)), ("buffer", lambda: memoryview(obj))):
        got = outcome(fn)
        if got != "TypeError":
            found.append((name, got))
    return found


# Every built-in module of the board (help("modules")): a class with deinit
# that has no maker above shows as such.
BUILTIN = """__future__ _asyncio aesio analogio array async_spi atexit audiobusio audiocore audiodelays
audiofilters audiofreeverb audiomixer audiomp3 binascii bitbangio bitmapfilter bitmaptools board builtins
busdisplay busio codeop collections digitalio displayio epaperdisplay errno fontio fourwire framebufferio gc
getpass gifio hashlib hostnetwork i2cdisplaybus io ipaddress jpegio json keypad keypad_demux locale lvfontio
math microcontroller msgpack nvm os pwmio rainbowio random re rotaryio rtc sdcardio select sharpdisplay
socketpool ssl storage struct supervisor synthio sys terminalio tilepalettemapper time touchio traceback ulab
ulab.numpy ulab.numpy.fft ulab.numpy.linalg ulab.scipy ulab.scipy.linalg ulab.scipy.optimize
ulab.scipy.signal ulab.scipy.special ulab.utils vandrell_bus_device vandrell_bus_device.i2c_device
vandrell_bus_device.spi_device vectorio warnings watchdog zephyr_display zlib""".split()


def module(name):
    found = __import__(name)
    for part in name.split(".")[1:]:
        found = getattr(found, part)
    return found


print("-- members after deinit")
for module_name in BUILTIN:
    mod = module(module_name)
    for class_name in sorted(dir(mod)):
        cls = getattr(mod, class_name)
        if not isinstance(cls, type) or not hasattr(cls, "deinit"):
            continue
        key = module_name + "." + class_name
        if key not in MAKERS:
            print(key, "has no maker")
            continue
        obj = MAKERS[key]()
        obj.deinit()
        obj.deinit()  # a second deinit is harmless
        others = ["%s %s" % (m, o) for m, o in members(obj) if o != "deinit"]
        if type(obj) is not cls:
            others.insert(0, "type now " + type(obj).__name__)
        print(key, ", ".join(others) if others else "all raise")


def dead(key):
    obj = MAKERS[key]()
    obj.deinit()
    return obj


def live_bitmap(depth=65536):
    return displayio.Bitmap(4, 4, depth)


# Each function that takes a bitmap, once with a deinitialised bitmap in each
# of its bitmap places and live ones elsewhere.
def bitmap_calls(b):
    L = live_bitmap
    grey = displayio.Colorspace.L8
    palette = displayio.Palette(256)
    return [
        ("fill_region", lambda: bitmaptools.fill_region(b, 0, 0, 4, 4, 1)),
        ("draw_line", lambda: bitmaptools.draw_line(b, 0, 0, 3, 3, 1)),
        ("draw_circle", lambda: bitmaptools.draw_circle(b, 1, 1, 1, 1)),
        ("draw_polygon", lambda: bitmaptools.draw_polygon(b, array.array("h", [0, 3, 3]),
                                                          array.array("h", [0, 0, 3]), 1)),
        ("boundary_fill", lambda: bitmaptools.boundary_fill(b, 0, 0, 1)),
        ("replace_color", lambda: bitmaptools.replace_color(b, 0, 1)),
        ("arrayblit", lambda: bitmaptools.arrayblit(b, bytearray(16))),
        ("readinto", lambda: bitmaptools.readinto(b, io.BytesIO(bytes(64)), 16)),
        ("blit dest", lambda: bitmaptools.blit(b, L(), 0, 0)),
        ("blit source", lambda: bitmaptools.blit(L(), b, 0, 0)),
        ("rotozoom dest", lambda: bitmaptools.rotozoom(b, L())),
        ("rotozoom source", lambda: bitmaptools.rotozoom(L(), b)),
        ("alphablend dest", lambda: bitmaptools.alphablend(b, L(), L(), displayio.Colorspace.RGB565)),
        ("alphablend source1", lambda: bitmaptools.alphablend(L(), b, L(), displayio.Colorspace.RGB565)),
        ("alphablend source2", lambda: bitmaptools.alphablend(L(), L(), b, displayio.Colorspace.RGB565)),
        ("alphablend mask", lambda: bitmaptools.alphablend(L(256), L(256), L(256), grey, mask=b)),
        ("dither dest", lambda: bitmaptools.dither(b, L(), displayio.Colorspace.RGB565)),
        ("dither source", lambda: bitmaptools.dither(L(2), b, displayio.Colorspace.RGB565)),
        ("morph", lambda: bitmapfilter.morph(b, (0, 0, 0, 0, 1, 0, 0, 0, 0))),
        ("morph mask", lambda: bitmapfilter.morph(L(), (0, 0, 0, 0, 1, 0, 0, 0, 0), mask=b)),
        ("mix", lambda: bitmapfilter.mix(b, bitmapfilter.ChannelScale(1, 1, 1))),
        ("mix mask", lambda: bitmapfilter.mix(L(), bitmapfilter.ChannelScale(1, 1, 1), mask=b)),
        ("solarize", lambda: bitmapfilter.solarize(b)),
        ("solarize mask", lambda: bitmapfilter.solarize(L(), mask=b)),
        ("lookup", lambda: bitmapfilter.lookup(b, lambda x: x)),
        ("lookup mask", lambda: bitmapfilter.lookup(L(), lambda x: x, mask=b)),
        ("false_color", lambda: bitmapfilter.false_color(b, palette)),
        ("false_color mask", lambda: bitmapfilter.false_color(L(), palette, mask=b)),
        ("blend dest", lambda: bitmapfilter.blend(b, L(), L(), lambda i, j: i)),
        ("blend src1", lambda: bitmapfilter.blend(L(), b, L(), lambda i, j: i)),
        ("blend src2", lambda: bitmapfilter.blend(L(), L(), b, lambda i, j: i)),
        ("blend mask", lambda: bitmapfilter.blend(L(), L(), L(), lambda i, j: i, mask=b)),
        ("jpegio decode", lambda: jpegio.JpegDecoder().decode(b)),
        ("gifio add_frame", lambda: add_frame(b)),
        ("TileGrid", lambda: displayio.TileGrid(b, pixel_shader=displayio.Palette(1))),
        ("TileGrid.bitmap", lambda: setattr(displayio.TileGrid(L(), pixel_shader=displayio.Palette(1)), "bitmap", b)),
    ]


def report(title, calls):
    others = ["%s %s" % (what, o) for what, o in ((what, outcome(fn)) for what, fn in calls) if o != "deinit"]
    print(title, ", ".join(others) if others else "all raise")


print("-- functions given a deinitialised object")
report("Bitmap:", bitmap_calls(dead("displayio.Bitmap")))
gif = gifio.OnDiskGif("/d.gif")
player_bitmap = gif.bitmap
gif.deinit()
report("a deinitialised player's Bitmap:", bitmap_calls(player_bitmap))
ondisk = dead("displayio.OnDiskBitmap")
report("OnDiskBitmap:", [
    ("TileGrid", lambda: displayio.TileGrid(ondisk, pixel_shader=displayio.Palette(1))),
    ("TileGrid.bitmap", lambda: setattr(displayio.TileGrid(displayio.OnDiskBitmap("/d.bmp"),
                                                           pixel_shader=displayio.Palette(1)), "bitmap", ondisk)),
])
spi = dead("busio.SPI")
i2c = dead("busio.I2C")
report("buses:", [
    ("FourWire", lambda: fourwire.FourWire(spi, command=pin.P_16)),
    ("SDCard", lambda: sdcardio.SDCard(spi, pin.P_15)),
    ("SharpMemoryFramebuffer", lambda: sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_15, 16, 4)),
    ("I2CDisplayBus", lambda: i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x50)),
    ("SPIDevice", lambda: vandrell_bus_device.spi_device.SPIDevice(spi).__enter__()),
    ("I2CDevice", lambda: vandrell_bus_device.i2c_device.I2CDevice(i2c, 0x50)),
])
report("framebuffer:", [
    ("FramebufferDisplay", lambda: framebufferio.FramebufferDisplay(
        dead("sharpdisplay.SharpMemoryFramebuffer"), auto_refresh=False)),
])
sources = []
for key in MAKERS:
    module_name, class_name = key.rsplit(".", 1)
    if hasattr(getattr(module(module_name), class_name), "sample_rate"):
        sources.append(key)
i2s = board.I2SOUT()
calls = []
for key in sources:
    source = dead(key)
    calls.append(("I2SOut.play " + key, lambda source=source: i2s.play(source)))
    calls.append(("Mixer.play " + key, lambda source=source: audiomixer.Mixer(sample_rate=8000).play(source)))
    calls.append(("Echo.play " + key, lambda source=source: audiodelays.Echo(sample_rate=8000).play(source)))
    calls.append(("MixerVoice.play " + key,
                  lambda source=source: audiomixer.Mixer(sample_rate=8000).voice[0].play(source)))
report("audio sources:", calls)
i2s.deinit()

print("-- objects that hold a deinitialised one")
bus_spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
fb = sharpdisplay.SharpMemoryFramebuffer(bus_spi, pin.P_05, 16, 4)
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
fb.deinit()
print("framebuffer display refresh", outcome(display.refresh))
print("the framebuffer keeps its type", type(fb).__name__, outcome(lambda: bytes(fb)))
displayio.release_displays()
again = sharpdisplay.SharpMemoryFramebuffer(bus_spi, pin.P_05, 16, 4)
again.deinit()
print("its slot is free again", outcome(lambda: sharpdisplay.SharpMemoryFramebuffer(bus_spi, pin.P_05, 16, 4)))
displayio.release_displays()
bus_spi.deinit()

spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
wire = fourwire.FourWire(spi, command=pin.P_16, chip_select=pin.P_17)
panel = busdisplay.BusDisplay(wire, b"", width=8, height=8, auto_refresh=False)
spi.deinit()
print("FourWire.send", outcome(lambda: wire.send(0x2C, b"\x00")))
print("bus display refresh", outcome(panel.refresh))
displayio.release_displays()
spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
wire = fourwire.FourWire(spi, command=pin.P_16, chip_select=pin.P_17)
spi.deinit()
print("BusDisplay on it", outcome(lambda: busdisplay.BusDisplay(wire, b"", width=8, height=8)))
print("EPaperDisplay on it", outcome(lambda: epaperdisplay.EPaperDisplay(
    wire, b"", b"", width=8, height=8, ram_width=8, ram_height=8, write_black_ram_command=0x24,
    refresh_display_command=0x20)))
displayio.release_displays()

i2c = board.I2C()
i2c_bus = i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x50)
i2c.deinit()
print("I2CDisplayBus.send", outcome(lambda: i2c_bus.send(0x01, b"")))
displayio.release_displays()

device_bus = busio.SPI(pin.P_08, MOSI=pin.P_09)
select = digitalio.DigitalInOut(pin.P_18)
device = vandrell_bus_device.spi_device.SPIDevice(device_bus, select)
select.deinit()
print("SPIDevice chip select", outcome(lambda: device.__enter__()), device_bus.try_lock())
device_bus.unlock()
device = vandrell_bus_device.spi_device.SPIDevice(device_bus)
device_bus.deinit()
print("SPIDevice bus", outcome(lambda: device.__enter__()))

print("-- Python code run mid-call deinitialises an operand")
victim = live_bitmap()


def curve(x):
    victim.deinit()
    return x


print("lookup callback", outcome(lambda: bitmapfilter.lookup(victim, curve)))
victim = live_bitmap()
print("blend callback", outcome(lambda: bitmapfilter.blend(victim, live_bitmap(), live_bitmap(),
                                                           lambda i, j: curve(i))))


class Sneaky:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        victim.deinit()
        return self.value

    def __float__(self):
        victim.deinit()
        return float(self.value)


victim = live_bitmap()
print("fill_region coordinate", outcome(lambda: bitmaptools.fill_region(victim, 0, 0, Sneaky(4), 4, 1)))
victim = live_bitmap()
print("blit skip index", outcome(lambda: bitmaptools.blit(victim, live_bitmap(), 0, 0, skip_source_index=Sneaky(1))))
victim = live_bitmap()
print("rotozoom angle", outcome(lambda: bitmaptools.rotozoom(victim, live_bitmap(), angle=Sneaky(0))))
victim = live_bitmap()
print("alphablend factor", outcome(lambda: bitmaptools.alphablend(
    victim, live_bitmap(), live_bitmap(), displayio.Colorspace.RGB565, factor_1=Sneaky(0))))
victim = live_bitmap()
print("arrayblit skip index", outcome(lambda: bitmaptools.arrayblit(victim, bytearray(16), skip_index=Sneaky(1))))
victim = live_bitmap()
print("morph weights", outcome(lambda: bitmapfilter.morph(victim, [0, 0, 0, 0, Sneaky(1), 0, 0, 0, 0])))
victim = live_bitmap()
print("mix weights", outcome(lambda: bitmapfilter.mix(victim, bitmapfilter.ChannelScale(Sneaky(1), 1, 1))))
victim = live_bitmap()
print("jpegio skip index", outcome(lambda: jpegio.JpegDecoder().decode(victim, skip_dest_index=Sneaky(1))))
print("the board lives")
