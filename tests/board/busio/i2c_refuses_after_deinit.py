# After deinit the board's I2C bus object refuses every member but deinit
# with the deinitialised error; board.I2C() then builds the bus afresh.
import board

i2c = board.I2C()
i2c.deinit()
i2c.deinit()
members = (
    ("try_lock", lambda: i2c.try_lock()),
    ("unlock", lambda: i2c.unlock()),
    ("scan", lambda: i2c.scan()),
    ("probe", lambda: i2c.probe(0x50)),
    ("writeto", lambda: i2c.writeto(0x50, b"\x00")),
    ("readfrom_into", lambda: i2c.readfrom_into(0x50, bytearray(1))),
    ("writeto_then_readfrom", lambda: i2c.writeto_then_readfrom(0x50, b"\x00", bytearray(1))),
)
for name, call in members:
    try:
        print(name, "->", call())
    except Exception as e:
        print(name, "->", type(e).__name__, e)
again = board.I2C()
print("board.I2C() again:", again.try_lock(), again.scan())
again.unlock()
