# The plain board has no card: the bus's loopback echoes what the driver
# sends and never answers CMD0, so SDCard ends in "no SD card" and gives its
# chip select back.  Only a busio.SPI serves as the bus.
import board
import bitbangio
import digitalio
import sdcardio
from microcontroller import pin

for label, make in [
    ("no bus", lambda: sdcardio.SDCard(None, pin.P_10)),
    ("software bus", lambda: sdcardio.SDCard(bitbangio.SPI(pin.P_07, MOSI=pin.P_08), pin.P_10)),
    ("plain board", lambda: sdcardio.SDCard(board.SPI(), pin.P_10)),
]:
    try:
        make()
    except Exception as e:
        print(label, "->", type(e).__name__, e)
cs = digitalio.DigitalInOut(pin.P_10)
spi = board.SPI()
print("chip select free:", cs.value is not None, "bus free:", spi.try_lock())
