# A WAV file whose data chunk is empty plays as nothing and ends, in every
# format and also when asked to loop.
import audiocore
import board
import io
import struct

i2s = board.I2SOUT()


def empty_wav(channels, bits):
    frame = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, 8000, 8000 * frame, frame, bits)
    return io.BytesIO(b"RIFF" + struct.pack("<I", 36) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
                      + b"data" + struct.pack("<I", 0))


for channels in (1, 2):
    for bits in (8, 16):
        for loop in (False, True):
            i2s.play(audiocore.WaveFile(empty_wav(channels, bits)), loop=loop)
            while i2s.playing:
                pass
            print(channels, "channels,", bits, "bits, loop", loop, "ended")
