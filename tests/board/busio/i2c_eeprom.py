# board.I2C() with the EEPROM at 0x50: the scan, a write then a combined
# write-and-read, element ranges, the lock rules, and errors of transfers.
import board
from array import array

i2c = board.I2C()
print(i2c is board.I2C())
try:
    i2c.scan()
except RuntimeError as e:
    print("scan unlocked:", e)
# The port's lock is an RTOS mutex the interpreter's thread may take again.
print(i2c.try_lock(), i2c.try_lock())
print([hex(a) for a in i2c.scan()])
print(i2c.probe(0x50), i2c.probe(0x50 + 256), i2c.probe(0x51))

i2c.writeto(0x50, b"\x20brasswick")
data = bytearray(9)
i2c.writeto_then_readfrom(0x50, b"\x20", data)
print(data)
# Reading on goes on from the current address; untouched memory is erased.
tail = bytearray(2)
i2c.readfrom_into(0x50, tail)
print(tail)

# start and end count elements: elements 1 and 2 of a 16-bit array are
# bytes 2 to 5 of its memory ("2345"): address 0x32, then "345".
words = array("H", [0x3130, 0x3332, 0x3534, 0x3736])
i2c.writeto(0x50, words, start=1, end=3)
got = bytearray(3)
i2c.writeto_then_readfrom(0x50, b"\x32\x40", got, out_end=1)
print(got)
got = bytearray(b"........")
i2c.writeto_then_readfrom(0x50, b"\x20", got, in_start=-2)
print(got)
i2c.writeto_then_readfrom(0x50, b"\x20", got, in_start=2, in_end=-1)
print(got)

for label, call in [
    ("empty read range", lambda: i2c.readfrom_into(0x50, bytearray(4), start=4, end=2)),
    ("empty in range", lambda: i2c.writeto_then_readfrom(0x50, b"\x00", bytearray(2), in_end=0)),
    ("read into bytes", lambda: i2c.readfrom_into(0x50, b"abc")),
    ("nobody at 0x51", lambda: i2c.writeto(0x51, b"\x00")),
    ("read from 0x51", lambda: i2c.readfrom_into(0x51, bytearray(1))),
]:
    try:
        call()
        print(label, "-> ok")
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)

# An empty range writes an address-only message: the EEPROM acknowledges it.
i2c.writeto(0x50, b"")
i2c.unlock()
i2c.unlock()
try:
    i2c.writeto(0x50, b"\x00")
except RuntimeError as e:
    print("unlocked write:", e)
# The board bus stays usable after deinit.
i2c.deinit()
print(board.I2C() is i2c, i2c.try_lock(), i2c.scan())
i2c.unlock()
