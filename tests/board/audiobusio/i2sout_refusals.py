# board.I2SOUT is the board's one I2S output: building one from pins is
# refused (the pins are checked first), PDMIn does not exist here, pause
# needs a sound, and after deinit the object is dead until board.I2SOUT()
# makes it again.
import array
import audiobusio
import audiocore
import board
import digitalio
from microcontroller import pin


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


used = digitalio.DigitalInOut(pin.P_04)
attempt("pins", lambda: audiobusio.I2SOut(pin.P_01, pin.P_02, pin.P_03))
attempt("external clock", lambda: audiobusio.I2SOut(pin.P_04, pin.P_04, pin.P_03, external_clock=True))
attempt("data in use", lambda: audiobusio.I2SOut(pin.P_01, pin.P_02, pin.P_04))
attempt("clock in use", lambda: audiobusio.I2SOut(pin.P_04, pin.P_02, pin.P_03))
attempt("not a pin", lambda: audiobusio.I2SOut(1, pin.P_02, pin.P_03))
attempt("PDMIn", lambda: audiobusio.PDMIn(1, 2, 3))

i2s = board.I2SOUT()
print(type(i2s).__name__, i2s is board.I2SOUT(), i2s.playing, i2s.paused)
attempt("pause idle", i2s.pause)
attempt("resume idle", i2s.resume)
attempt("stop idle", i2s.stop)
attempt("play int", lambda: i2s.play(3))
sample = audiocore.RawSample(array.array("h", [1] * 64), channel_count=2)
i2s.play(sample, loop=True)
attempt("resume playing", i2s.resume)
i2s.pause()
print(i2s.playing, i2s.paused)
i2s.resume()
print(i2s.playing, i2s.paused)
sample.deinit()
attempt("play deinited", lambda: i2s.play(sample))
with i2s:
    pass
attempt("deinit again", i2s.deinit)
attempt("playing after deinit", lambda: i2s.playing)
attempt("play after deinit", lambda: i2s.play(sample))
again = board.I2SOUT()
print("again", again.playing)
