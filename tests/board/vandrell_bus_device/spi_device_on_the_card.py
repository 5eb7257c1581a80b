# SPIDevice over board.SPI() with a real chip-select pin: the emulated card
# answers CMD0 only while its line is low, and the device's settings reach
# the bus.
# board: sd-card 1024
import board
import digitalio
from microcontroller import pin
from vandrell_bus_device.spi_device import SPIDevice

cs = digitalio.DigitalInOut(pin.P_10)
card = SPIDevice(board.SPI(), cs, baudrate=250000, extra_clocks=16)
print("cs idles high:", cs.value)
answer = bytearray(8)
with card as spi:
    print("locked:", not spi.try_lock(), "frequency:", spi.frequency, "cs:", cs.value)
    spi.write(b"\xff" * 10)
    spi.write(bytes([0x40, 0, 0, 0, 0, 0x95]))
    spi.readinto(answer, write_value=0xFF)
print("CMD0 answer:", answer, "cs:", cs.value)
spi = board.SPI()
print("unlocked after the block:", spi.try_lock())
spi.write(bytes([0x40, 0, 0, 0, 0, 0x95]))
spi.readinto(answer, write_value=0xFF)
spi.unlock()
print("the same bytes with the card deselected:", answer)
