# board: args --disable-i2c=eeprom@50 --disable-i2c=eeprom@50 --disable-i2c=nothing@9
# board: stderr-has "Emulator 'nothing@9' not found"
# board: stderr-has "Failed to disable I2C device 'nothing@9': -19"
# With the EEPROM disabled (named twice) nothing acknowledges: the scan is
# empty and every transfer to 0x50 fails with EIO; an unknown name is only
# logged.
import board

i2c = board.I2C()
i2c.try_lock()
print(i2c.scan(), i2c.probe(0x50))
for label, call in [
    ("write", lambda: i2c.writeto(0x50, b"\x00\x01")),
    ("read", lambda: i2c.readfrom_into(0x50, bytearray(2))),
    ("write then read", lambda: i2c.writeto_then_readfrom(0x50, b"\x00", bytearray(1))),
]:
    try:
        call()
    except OSError as e:
        print(label, "->", e.args[0])
i2c.unlock()
