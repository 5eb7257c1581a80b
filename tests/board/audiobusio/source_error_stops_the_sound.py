# A source whose stream fails while it plays in the background: the sound
# stops (playing falls) and the error is one line on the console, never an
# exception out of the program's next, unrelated call.  A file on the drive
# closed the same way stops the same way, with its own error's line, as does
# a file on a volume whose device raised in a read; that file, left in error
# and dropped while the program runs, closes without a second line when the
# collector takes it: a file open only for reading has nothing to lose.
# board: lib ram_block_device
# board: lib audio_read_hook
import audiocore
import board
import gc
import io
import struct
import time

i2s = board.I2SOUT()


def wav_bytes(seconds):
    data = bytes(8000 * seconds * 2)
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", len(data)) + data)


with open("/long.wav", "wb") as f:
    f.write(wav_bytes(2))

for name, source in [("BytesIO", io.BytesIO(wav_bytes(2))), ("drive file", open("/long.wav", "rb"))]:
    i2s.play(audiocore.WaveFile(source))
    time.sleep(0.1)
    print(name, "playing", i2s.playing)
    source.close()
    time.sleep(0.5)
    print(name, "after close: sleep returned, playing", i2s.playing)
    i2s.stop()

from audio_read_hook import mount_sound


def fail():
    raise OSError(5)


device, sound = mount_sound()
i2s.play(sound(), loop=True)
time.sleep(0.1)
device.hook = fail
time.sleep(0.1)
print("volume file after a failed read: playing", i2s.playing)
i2s.play(sound(), loop=True)
gc.collect()
time.sleep(0.1)
print("the next file plays:", i2s.playing)
i2s.stop()
print("done")
