# board: args --disable-i2c=a@1 --disable-i2c=a@2 --disable-i2c=a@3 --disable-i2c=a@4 --disable-i2c=a@5
# board: args --disable-i2c=a@6 --disable-i2c=a@7 --disable-i2c=a@8 --disable-i2c=a@9 --disable-i2c=a@10
# board: args --disable-i2c=a@11 --disable-i2c=a@12 --disable-i2c=a@13 --disable-i2c=a@14 --disable-i2c=a@15
# board: args --disable-i2c=a@16 --disable-i2c=eeprom@50
# board: stderr-has "i2c_emul_control: Too many --disable-i2c arguments, ignoring: eeprom@50\n"
# board: stderr-has "Failed to disable I2C device 'a@16': -19"
# Sixteen names are recorded; the 17th is reported and ignored, so the
# EEPROM it names still answers.
import board

i2c = board.I2C()
i2c.try_lock()
print(i2c.scan())
i2c.unlock()
