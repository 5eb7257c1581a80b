# Blocks chained deeper than the machine stack: the tick that follows the
# chain raises RuntimeError, on the program's call or as the source's error
# while it plays, and the board goes on.
import board
import synthio
import time

lfo = synthio.LFO()
for _ in range(12000):
    lfo = synthio.LFO(rate=lfo)
synth = synthio.Synthesizer(sample_rate=8000)
synth.press(synthio.Note(440, bend=lfo))
i2s = board.I2SOUT()
try:
    i2s.play(synth)
    time.sleep(0.2)
    print("playing", i2s.playing)
except RuntimeError as e:
    print("play RuntimeError", e)
print("still running")
