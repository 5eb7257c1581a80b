# Block inputs: what a slot stores, LFO values along the table (repeating,
# once, stepped), Math operations after a tick, the refusals, and that a
# block advances once per chunk however many readers it has.
import array, board, synthio, time

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

lfo = synthio.LFO()
print(lfo)
note = synthio.Note(440)
for value in (2, None, True, lfo):
    note.bend = value
    print(repr(note.bend) if value is not lfo else note.bend is lfo)
err(lambda: setattr(note, "bend", "x"))
err(lambda: synthio.LFO(rate=[1]))
lfo.rate = 3
err(lambda: setattr(lfo, "rate", ()))
print(lfo.rate)

# A new LFO is evaluated once at phase 0 plus its offset.
print("triangle", [synthio.LFO(phase_offset=p / 8).value for p in range(-1, 9)])
print("scaled", synthio.LFO(phase_offset=0.25, scale=2, offset=-1).value)
ramp = array.array('h', [0, 8192, 16384, 24576])
print("stepped", [synthio.LFO(ramp, phase_offset=p / 8, interpolate=False).value for p in range(8)])
print("wraps", [synthio.LFO(ramp, phase_offset=p / 8).value for p in range(8)])
print("once", [synthio.LFO(ramp, phase_offset=p / 4, once=True).value for p in (0, 1, 2, 3, 5, -2)])
print("once stepped", synthio.LFO(ramp, phase_offset=2, once=True, interpolate=False).value)
err(lambda: synthio.LFO(array.array('h', [1])))
err(lambda: synthio.LFO(array.array('h', [0] * 16385)))
err(lambda: synthio.LFO(array.array('b', [0, 1])))
err(lambda: synthio.LFO(3))

# Math: every operation, evaluated by the ticks of a playing synthesizer.
M = synthio.MathOperation
ops = [M.SUM, M.ADD_SUB, M.PRODUCT, M.MUL_DIV, M.SCALE_OFFSET, M.OFFSET_SCALE, M.LERP, M.CONSTRAINED_LERP,
       M.DIV_ADD, M.ADD_DIV, M.MID, M.MIN, M.MAX, M.ABS]
cases = [(3, 4, 0.5), (-3, 4, 2), (3, 4, 0), (5, 0, 1), (1, 2, 3), (3, 2, 1), (2, 1, 3)]
maths = [[op(a, b, c) for op in ops] for a, b, c in cases]
fresh = synthio.Math(M.SUM, 1)
print(fresh, fresh.value)
hidden = synthio.LFO(rate=50)
absolute = M.ABS(-2, hidden)
err(lambda: synthio.Math(1, 2))
err(lambda: setattr(fresh, "operation", synthio.FilterMode.NOTCH))
err(lambda: synthio.Math(M.SUM))

step = synthio.LFO(rate=1)
synth = synthio.Synthesizer(sample_rate=25600)
for row in maths:
    synth.blocks.extend(row)
synth.blocks.append(absolute)
synth.blocks.append(step)
synth.blocks.append(step)
synth.press([synthio.Note(100, bend=step), synthio.Note(200, amplitude=step)])
i2s = board.I2SOUT()
i2s.play(synth)
time.sleep(0.5)
i2s.stop()
for (a, b, c), row in zip(cases, maths):
    print((a, b, c), [m.value for m in row])
print("abs", absolute.value, hidden.phase)
# 100 chunks a second at rate 1: the phase moves 0.01 per chunk, read by two
# notes and listed twice.
chunks = step.phase * 100
print("whole chunks", abs(chunks - round(chunks)) < 0.01, 40 <= round(chunks) <= 60)
step.retrigger()
print("retriggered", step.phase)
