# The software buses on the emulated GPIO controller, whose released lines
# read high through the pull-up the bus switches on and which the input
# trace drives from outside: nothing answers on SDA (P_06), so every address
# is unacknowledged; an outside device holds the clock line P_10 low; MISO
# (P_09) is driven high while MISO P_12 floats.
# board: input-trace 0 pin 10 low
# board: input-trace 0 pin 9 high
import bitbangio
from microcontroller import pin

i2c = bitbangio.I2C(pin.P_05, pin.P_06)
i2c.try_lock()
print("probe 0x50:", i2c.probe(0x50), "scan:", i2c.scan())
for label, call in [("writeto", lambda: i2c.writeto(0x50, b"\x00")),
                    ("readfrom_into", lambda: i2c.readfrom_into(0x50, bytearray(2))),
                    ("writeto_then_readfrom", lambda: i2c.writeto_then_readfrom(0x50, b"\x00", bytearray(1)))]:
    try:
        call()
    except OSError as e:
        print(label, "-> OSError", e.errno)

# The clock held low beyond the time-out: the construction's stop condition
# already waits for it, and the pins are given back.
for timeout in (0, 100):
    try:
        bitbangio.I2C(pin.P_10, pin.P_11, timeout=timeout)
    except TimeoutError as e:
        print("held clock, timeout", timeout, "-> TimeoutError", e)
bitbangio.I2C(pin.P_11, pin.P_13).deinit()

spi = bitbangio.SPI(pin.P_07, MOSI=pin.P_08, MISO=pin.P_09)
spi.try_lock()
got = bytearray(2)
spi.readinto(got, write_value=0x55)
print("MISO driven high:", got)
spi.deinit()
spi = bitbangio.SPI(pin.P_07, MISO=pin.P_12)
spi.try_lock()
spi.configure(baudrate=500000, polarity=1, phase=1)
spi.readinto(got)
print("MISO floating:", got)
