# Ctrl-C reaches a program that starts and waits on a sound whose effect
# hands out one byte per pull.
# board: send-after "starting" "\x03"
# board: cpu 30
import array
import audiocore
import audiodelays
import board

i2s = board.I2SOUT()
fx = audiodelays.Echo(buffer_size=1)
fx.play(audiocore.RawSample(array.array("h", [1000] * 300)), loop=True)
print("starting")
try:
    i2s.play(fx)
    while i2s.playing:
        pass
except KeyboardInterrupt:
    print("interrupted")
print(i2s.playing)
