# A program that holds the I2C lock and then sends through the display bus
# waits for itself; Ctrl-C ends the wait.
# board: send-after "waiting" "\x03"
import board
import displayio
import i2cdisplaybus

displayio.release_displays()
i2c = board.I2C()
bus = i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x50)
i2c.try_lock()
print("waiting")
try:
    bus.send(0x01, b"")
except KeyboardInterrupt:
    print("interrupted")
