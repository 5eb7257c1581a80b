# The FourWire's lines on the pin tracks: reset pulses at construction and
# on reset(); chip select low for each send, pulsed after every byte when
# toggling; data/command low for the command byte, high for the data.
# board: show-track gpio_emul.04
# board: show-track gpio_emul.05
# board: show-track gpio_emul.06
import board
import displayio
import fourwire
from microcontroller import pin

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
bus.reset()
bus.send(0x2A, b"\x00\x01")
bus.send(0x2B, b"\x02", toggle_every_byte=True)
spi = board.SPI()
# The send waits for the bus; this one is free.
print(spi.try_lock())
spi.unlock()
for label, call in [
    ("command 256", lambda: bus.send(256, b"")),
    ("data not a buffer", lambda: bus.send(0x2C, 5)),
]:
    try:
        call()
    except Exception as e:
        print(label, "->", type(e).__name__, e)
