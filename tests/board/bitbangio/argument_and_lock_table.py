# bitbangio's argument checks, lock rules and deinitialisation, each case
# with the exception it raises.
import bitbangio
from microcontroller import pin

def attempt(label, call):
    try:
        print(label, "->", call())
    except Exception as e:
        print(label, "->", type(e).__name__, e)

i2c = bitbangio.I2C(pin.P_05, pin.P_06)
spi = bitbangio.SPI(pin.P_07)
cases = [
    ("I2C frequency 0", lambda: bitbangio.I2C(pin.P_10, pin.P_11, frequency=0)),
    ("I2C scl not a pin", lambda: bitbangio.I2C(5, pin.P_11)),
    ("I2C sda busy", lambda: bitbangio.I2C(pin.P_10, pin.P_05)),
    ("I2C scl free again", lambda: bitbangio.I2C(pin.P_10, pin.P_11).deinit()),
    ("I2C probe unlocked", lambda: i2c.probe(0x50)),
    ("I2C scan unlocked", lambda: i2c.scan()),
    ("I2C writeto unlocked", lambda: i2c.writeto(0x50, b"x")),
    ("I2C try_lock", lambda: i2c.try_lock()),
    ("I2C try_lock again", lambda: i2c.try_lock()),
    ("I2C empty read range", lambda: i2c.readfrom_into(0x50, bytearray(4), start=3, end=1)),
    # The write phase runs first, and nothing answers at 0x50.
    ("I2C write then empty read", lambda: i2c.writeto_then_readfrom(0x50, b"\x00", bytearray(2), in_end=0)),
    ("I2C unlock", lambda: i2c.unlock()),
    ("SPI baudrate 0", lambda: spi.try_lock() and spi.configure(baudrate=0)),
    ("SPI polarity 2", lambda: spi.configure(polarity=2)),
    ("SPI phase -1", lambda: spi.configure(phase=-1)),
    ("SPI bits 16", lambda: spi.configure(bits=16)),
    ("SPI bits 9", lambda: spi.configure(bits=9)),
    ("SPI write without MOSI", lambda: spi.write(b"x")),
    ("SPI empty write", lambda: spi.write(b"")),
    ("SPI readinto without MISO", lambda: spi.readinto(bytearray(1))),
    ("SPI unequal slices", lambda: spi.write_readinto(b"abc", bytearray(4))),
    ("SPI configure after unlock", lambda: spi.unlock() or spi.configure()),
]
for label, call in cases:
    attempt(label, call)

i2c.deinit()
i2c.deinit()
spi.deinit()
attempt("I2C try_lock after deinit", i2c.try_lock)
with bitbangio.SPI(pin.P_07, MOSI=pin.P_08) as again:
    print("pins free after deinit:", again.try_lock())
attempt("SPI unlock after with", again.unlock)
