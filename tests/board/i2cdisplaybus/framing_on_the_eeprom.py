# The I2C display bus frames each command byte after 0x80 and the data after
# one 0x40, in one write: the EEPROM at 0x50 takes the first framed byte as
# its memory address and stores the rest, so reading it back shows the
# frame.  A display transaction never takes or frees a lock the program
# holds.
import board
import digitalio
import busdisplay
import displayio
import i2cdisplaybus
from microcontroller import pin

i2c = board.I2C()


def stored(address, count):
    while not i2c.try_lock():
        pass
    i2c.writeto(0x50, bytes([address]))
    got = bytearray(count)
    i2c.readfrom_into(0x50, got)
    i2c.unlock()
    return got.hex(" ")


displayio.release_displays()
bus = i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x50)
bus.send(0x21, b"\x00\x7f")
print("send 21 00 7f ->", stored(0x80, 5))

# A 1-bit panel 8 pixels wide: the window's data as commands, then the
# pixels after 0x40 (the EEPROM keeps the last frame at its address 0x40).
display = busdisplay.BusDisplay(bus, b"\xae\x00", width=8, height=8, color_depth=1, grayscale=True, auto_refresh=False,
                                data_as_commands=True, set_column_command=0x21, set_row_command=0x22,
                                single_byte_bounds=True, brightness_command=0x81, brightness=0.5)
print("brightness", display.brightness)
print("after init ->", stored(0x80, 4))
bitmap = displayio.Bitmap(8, 8, 2)
for i in range(8):
    bitmap[i, i] = 1
palette = displayio.Palette(2)
palette[1] = 0xFFFFFF
group = displayio.Group()
group.append(displayio.TileGrid(bitmap, pixel_shader=palette))
display.root_group = group
print("display refresh", display.refresh())
print("row window ->", stored(0x80, 5))
print("pixels ->", stored(0x40, 8))

# The program holds the lock: the display leaves the bus alone and the
# program keeps its lock.
print("program locks", i2c.try_lock())
display.root_group = displayio.Group()
print("refresh while held", display.refresh())
i2c.writeto(0x50, b"\x10\x99")
print("program still holds the lock", i2c.try_lock() is not None)
i2c.unlock()
print("stored by the program ->", stored(0x10, 1))

for label, call in [
    ("reset", bus.reset),
    ("command 300", lambda: bus.send(300, b"")),
    ("not a buffer", lambda: bus.send(1, 2)),
]:
    try:
        call()
    except Exception as e:
        print(label, "->", type(e).__name__, e)
displayio.release_displays()
held = digitalio.DigitalInOut(pin.P_20)
for label, call in [
    ("nobody at 0x3c", lambda: i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3C)),
    ("not I2C", lambda: i2cdisplaybus.I2CDisplayBus(board.SPI(), device_address=0x3C)),
    ("reset pin taken", lambda: i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x50, reset=pin.P_20)),
]:
    try:
        call()
    except Exception as e:
        print(label, "->", type(e).__name__, e)
# The slot is free again after the failed probe.
print("bus again", type(i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x50)).__name__)
