# A thread inside one volume that needs another waits its turn there, unless
# the wait would close a circle.  A sound plays from a volume whose image is
# a file on the card while the program writes its log on the card: the
# sound's reads wait for the log's card transfers and play on.  Code a
# sound's read runs (inside its volume) reads a volume the program is inside
# and waits; the program's code there, reading the sound's volume in turn,
# would wait for ever and is refused EBUSY at once, and both then finish.
# board: sd-card 1024
# board: sd-fsck
# board: lib ram_block_device
# board: lib audio_read_hook
# board: lib file_block_device
import os
import struct
import time

import audiocore
import board
import sdcardio
import storage
from microcontroller import pin

from audio_read_hook import mount_sound
from file_block_device import FileBlockDevice
from ram_block_device import RAMBlockDevice

storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
i2s = board.I2SOUT()


def outcome(call):
    try:
        return repr(call())
    except OSError as e:
        return "OSError %d" % e.errno


def image_on_card():
    with open("/sd/img.bin", "wb") as f:
        f.write(bytes(512 * 256))
    image = open("/sd/img.bin", "r+b")
    storage.VfsFat.mkfs(FileBlockDevice(image, 256))
    os.mkdir("/img")
    storage.mount(storage.VfsFat(FileBlockDevice(image, 256)), "/img")
    data = bytes(32000)
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    with open("/img/s.wav", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data"
                + struct.pack("<I", len(data)) + data)
    i2s.play(audiocore.WaveFile(open("/img/s.wav", "rb")), loop=True)
    lines = 0
    start = time.monotonic()
    while time.monotonic() - start < 1.0:
        with open("/sd/log.txt", "a") as f:
            f.write("line %d\n" % lines)
        lines += 1
    print("image on the card: playing", i2s.playing, "| log whole:",
          open("/sd/log.txt").read() == "".join("line %d\n" % i for i in range(lines)))
    i2s.stop()
    storage.umount("/img")
    image.close()


class ProgramDevice(RAMBlockDevice):
    hook = None

    def readblocks(self, block, buf):
        hook, self.hook = self.hook, None
        if hook is not None:
            hook()
        super().readblocks(block, buf)


def circle():
    sound_device, sound = mount_sound()
    with open("/ram/kept.txt", "wb") as f:
        f.write(b"ram!" * 300)
    other = ProgramDevice(256)
    storage.VfsFat.mkfs(other)
    os.mkdir("/b")
    storage.mount(storage.VfsFat(other), "/b")
    with open("/b/x.txt", "wb") as f:
        f.write(b"bbbb" * 300)
    i2s.play(sound(), loop=True)
    time.sleep(0.05)

    def sound_code():
        # On the output's thread, inside the sound's volume.
        print("sound's code reads /b")
        print("sound's code:", outcome(lambda: open("/b/x.txt", "rb").read(4)))

    def program_code():
        # On the program's thread, inside /b.
        sound_device.hook = sound_code
        time.sleep(0.1)
        print("program's code:", outcome(lambda: open("/ram/kept.txt", "rb").read(4)))

    other.hook = program_code
    with open("/b/x.txt", "rb") as f:
        f.seek(1024)
        print("program:", f.read(4))
    time.sleep(0.1)
    print("playing", i2s.playing, "|", outcome(lambda: open("/ram/kept.txt", "rb").read(4)))
    i2s.stop()


image_on_card()
circle()
print("done")
