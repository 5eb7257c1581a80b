# Effects whose buffers are smaller than one frame (one byte of a 16-bit
# mono frame, two bytes of a stereo one) play and let the program go on.
# board: cpu 30
import array
import audiocore
import audiodelays
import audiofilters
import board
import time

i2s = board.I2SOUT()

mono = audiocore.RawSample(array.array("h", [1000] * 300))
stereo = audiocore.RawSample(array.array("h", [1000] * 300), channel_count=2)
effects = (
    ("Echo, 1-byte buffer", audiodelays.Echo(buffer_size=1), mono),
    ("Echo, 2-byte buffer, stereo", audiodelays.Echo(buffer_size=2, channel_count=2), stereo),
    ("Distortion, 1-byte buffer", audiofilters.Distortion(buffer_size=1), mono),
)
for name, fx, source in effects:
    fx.play(source, loop=True)
    i2s.play(fx)
    time.sleep(0.05)
    print(name, i2s.playing)
    i2s.stop()

