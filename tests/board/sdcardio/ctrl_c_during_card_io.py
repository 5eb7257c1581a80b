# Ctrl-C while the card reads and while it writes: the interrupt reaches
# the program, the card is deselected and the bus unlocked, and the next
# card operations work.
# board: sd-card 1024
# board: send-after "reading\r\n" "\x03"
# board: send-after "writing\r\n" "\x03"
import board
import sdcardio
from microcontroller import pin

spi = board.SPI()
sd = sdcardio.SDCard(spi, pin.P_10)
pattern = bytes(range(256)) * 8
start = sd.count() - 8

def check(label):
    print(label, "bus free:", spi.try_lock())
    spi.unlock()
    sd.writeblocks(start, pattern)
    back = bytearray(len(pattern))
    sd.readblocks(start, back)
    print(label, "next operations work:", back == pattern)

buf = bytearray(len(pattern))
print("reading")
try:
    while True:
        sd.readblocks(0, buf)
except KeyboardInterrupt:
    check("after a read")
print("writing")
try:
    while True:
        sd.writeblocks(start, pattern)
except KeyboardInterrupt:
    check("after a write")
