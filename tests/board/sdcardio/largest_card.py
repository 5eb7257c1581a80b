# The largest card the board takes (2 TiB - 512 KiB, a sparse image): every
# block is addressable by number, the last one too, and one past the end is
# refused.
# board: sd-card-blank 2147483136
import board
import sdcardio
from microcontroller import pin

sd = sdcardio.SDCard(board.SPI(), pin.P_10)
print("blocks:", sd.count(), sd.count() == (1 << 32) - 1024)
for block in (0, (1 << 31) - 1, 1 << 31, sd.count() - 1):
    sd.writeblocks(block, bytes([block % 251]) * 512)
    back = bytearray(512)
    sd.readblocks(block, back)
    print(block, "round trip:", back == bytes([block % 251]) * 512)
for block in (sd.count(), 1 << 32, -1):
    try:
        sd.readblocks(block, bytearray(512))
        print(block, "read")
    except Exception as e:
        print(block, type(e).__name__, e)
