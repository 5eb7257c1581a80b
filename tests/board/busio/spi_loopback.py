# board.SPI() against the loopback target: echoes, the fill byte, element
# ranges, configuration, the lock rules, and a bus on pins.
import board
import busio
from array import array
from microcontroller import pin

spi = board.SPI()
print(spi is board.SPI(), spi.frequency)
for label, call in [
    ("write unlocked", lambda: spi.write(b"x")),
    ("configure unlocked", lambda: spi.configure(baudrate=1000)),
]:
    try:
        call()
    except RuntimeError as e:
        print(label, "->", e)

# The lock is not re-entrant, and unlock frees it whoever holds it.
print(spi.try_lock(), spi.try_lock())
spi.unlock()
spi.unlock()
print(spi.try_lock())

echo = bytearray(6)
spi.write_readinto(b"echo!?", echo)
print(echo)
# readinto sends write_value for every byte it reads.
got = bytearray(4)
spi.readinto(got, write_value=0x1A5)
print(got)
spi.readinto(got, start=1, end=3)
print(got)
# A larger read grows the fill buffer.
big = bytearray(300)
spi.readinto(big, write_value=0x7E)
print(big.count(b"\x7e"))

# Elements 1 and 2 of a 16-bit array are bytes 2 to 5 of its memory.
words = array("H", [0x3130, 0x3332, 0x3534, 0x3736])
into = array("H", [0, 0, 0, 0])
spi.write_readinto(words, into, out_start=1, out_end=3, in_start=-2)
print([hex(w) for w in into])
spi.write_readinto(words, into, out_end=-1, in_end=-1)
print([hex(w) for w in into])
spi.write(words, start=4)  # an empty range sends nothing
spi.write_readinto(b"", bytearray(0))

for label, call in [
    ("unequal lengths", lambda: spi.write_readinto(b"abc", bytearray(4))),
    ("bits 16", lambda: spi.configure(bits=16)),
    ("polarity 2", lambda: spi.configure(polarity=2)),
    ("phase -1", lambda: spi.configure(phase=-1)),
    ("baudrate 0", lambda: spi.configure(baudrate=0)),
    ("baudrate -5", lambda: spi.configure(baudrate=-5)),
    ("read into bytes", lambda: spi.readinto(b"abc")),
]:
    try:
        call()
    except Exception as e:
        print(label, "->", type(e).__name__, e)

spi.configure(baudrate=1000000, polarity=1, phase=1, bits=9)
print(spi.frequency)
spi.configure(baudrate=400000)
spi.write_readinto(b"ok", echo, in_end=2)
print(echo[:2], spi.frequency)

# Deinitialising the board bus keeps it usable; a lock held stays held.
spi.deinit()
print(spi.try_lock(), board.SPI() is spi)
spi.write_readinto(b"on", echo, in_end=2)
print(echo[:2])
spi.unlock()

# A bus on pins: the board's one SPI device, given back at deinit.
with busio.SPI(pin.P_10, MOSI=pin.P_11, MISO=pin.P_12) as mine:
    print(mine.try_lock(), mine.frequency)
    mine.write_readinto(b"pins", echo, in_end=4)
    print(echo[:4])
try:
    mine.write(b"x")
except ValueError as e:
    print("after exit ->", e)
print(mine.try_lock())
mine.deinit()
again = busio.SPI(pin.P_10, MOSI=pin.P_11)
print(type(again).__name__)
