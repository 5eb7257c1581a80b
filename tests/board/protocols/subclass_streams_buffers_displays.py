# Python subclasses of the other protocol types act as their bases where
# native code takes them: in-memory streams read by json, msgpack and
# WaveFile, a bytearray subclass as a sample's buffer, a vectorio shape in a
# group on the display, a memory-display framebuffer under a
# FramebufferDisplay.  A subclass of a display bus is refused as every
# object that is not a bus is.
import audiocore, board, busdisplay, displayio, fourwire, framebufferio, io, json, msgpack, sharpdisplay, struct
import vectorio
from microcontroller import pin


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


class Text(io.StringIO):
    pass


class Bytes(io.BytesIO):
    def size(self):
        return len(self.getvalue())


class Buffer(bytearray):
    pass


data = Bytes()
msgpack.pack({"k": [1, 2]}, data)
data.seek(0)
attempt("msgpack through a subclass:", lambda: msgpack.unpack(data))
attempt("json through a subclass:", lambda: json.load(Text('{"a": [1, 2.5]}')))
pcm = struct.pack("<4h", 1000, -1000, 2000, -2000)
wav = (b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
       + b"data" + struct.pack("<I", len(pcm)) + pcm)
stream = Bytes(wav)
wave = audiocore.WaveFile(stream)
attempt("wave from a subclass stream:", lambda: (wave.sample_rate, stream.size()))
board.I2SOUT().play(wave)
attempt("sample over a bytearray subclass:", lambda: audiocore.RawSample(Buffer(8), sample_rate=8000).bits_per_sample)


class Circle(vectorio.Circle):
    def area(self):
        return self.radius * self.radius * 3


palette = displayio.Palette(2)
palette[1] = 0xFFFFFF
circle = Circle(pixel_shader=palette, radius=5, x=10, y=10, color_index=1)
group = displayio.Group()
group.append(circle)
board.DISPLAY.root_group = group
board.DISPLAY.refresh()
circle.x = 20
board.DISPLAY.refresh()
print("circle in a group:", circle.area(), circle.contains(20, 10), circle.contains(10, 10), circle in group)
displayio.release_displays()


class Framebuffer(sharpdisplay.SharpMemoryFramebuffer):
    pass


spi = board.SPI()
fb = Framebuffer(spi, pin.P_05, 400, 240)
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
white = displayio.Palette(1)
white[0] = 0xFFFFFF
dots = displayio.Group()
dots.append(displayio.TileGrid(displayio.Bitmap(1, 1, 1), pixel_shader=white, x=9, y=10))
display.root_group = dots
display.refresh()
line = 1 + 10 * 52
print("framebuffer subclass: size", display.width, display.height, "line 10 pixels", bytes(fb)[line + 1:line + 4].hex())
displayio.release_displays()


class Bus(fourwire.FourWire):
    pass


bus = Bus(spi, command=pin.P_04, chip_select=pin.P_06)
attempt("display bus subclass:", lambda: busdisplay.BusDisplay(bus, b"", width=16, height=16))
print("done")
