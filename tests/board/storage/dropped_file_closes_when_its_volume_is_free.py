# A file dropped with bytes not yet on its card is collected on the sound
# output's thread (the sound's device, written in Python, opens the file in
# its first read and collects in the reads after play()) while the program
# is inside the card's volume, writing a log: the close is not refused and
# lost but waits until the volume is free, and the bytes reach the card.
# board: lib ram_block_device
# board: sd-card 1024
# board: sd-fsck
# board: sd-show /dropped.txt
import gc
import os
import struct

import audiocore
import board
import sdcardio
import storage
from microcontroller import pin
from ram_block_device import RAMBlockDevice


def drop():
    f = open("/sd/dropped.txt", "w")
    f.write("written, never closed\n")


class CollectingDevice(RAMBlockDevice):
    playing = False
    dropped = False
    collecting = False
    collections = 0

    def readblocks(self, block, buf):
        if self.playing:
            if not self.dropped:
                try:
                    drop()
                    self.dropped = True
                except OSError:
                    pass  # the card's volume is busy: the next read tries again
            elif self.collecting:
                gc.collect()
                self.collections += 1
        super().readblocks(block, buf)


storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
device = CollectingDevice(256)
storage.VfsFat.mkfs(device)
os.mkdir("/ram")
storage.mount(storage.VfsFat(device), "/ram")
data = bytes(32000)
fmt = struct.pack("<HHIIHH", 1, 2, 16000, 64000, 4, 16)
with open("/ram/s.wav", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data"
            + struct.pack("<I", len(data)) + data)

i2s = board.I2SOUT()
sound = audiocore.WaveFile(open("/ram/s.wav", "rb"))
device.playing = True
i2s.play(sound)
device.collecting = True
block = b"x" * 512
with open("/sd/log.bin", "wb") as log:
    while i2s.playing:
        log.write(block)
device.playing = False
# A close put off runs at the next point where Python may run: gc.collect()
# is one, so that the read below comes after it.
gc.collect()
print("dropped and collected on the output's thread:", device.dropped, device.collections > 10)
with open("/sd/dropped.txt") as f:
    print("dropped file:", repr(f.read()))
print("log blocks whole:", os.stat("/sd/log.bin")[6] % 512 == 0)
