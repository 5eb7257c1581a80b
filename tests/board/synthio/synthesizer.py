# Synthesizer, Note and Envelope: presses and releases seen through pressed
# and note_info while the synthesizer plays, voice stealing at the 13th
# note, the pitch helpers, and every refusal.
import array, board, synthio, time

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(synthio.midi_to_hz(69), synthio.midi_to_hz(60.5), synthio.voct_to_hz(0), synthio.voct_to_hz(-11))
err(lambda: synthio.voct_to_hz(11.5))
err(lambda: synthio.midi_to_hz("60"))
print(synthio.waveform_max_length, synthio.Synthesizer.max_polyphony)
print(synthio.Envelope(attack_time=1, sustain_level=0))
print([synthio.EnvelopeState.ATTACK, synthio.EnvelopeState.RELEASE])
for kw in ({"attack_time": -1}, {"release_time": -0.5}, {"attack_level": 1.5}, {"sustain_level": -0.1},
           {"decay_time": "x"}):
    err(lambda: synthio.Envelope(**kw))
for kw in ({"sample_rate": 0}, {"channel_count": 3}, {"envelope": (0.1, 0.1, 0.1, 1, 1)},
           {"waveform": array.array('H', [0, 1])}):
    err(lambda: synthio.Synthesizer(**kw))
note = synthio.Note(440)
err(lambda: setattr(note, "frequency", 40000))
err(lambda: setattr(note, "ring_frequency", -1))
err(lambda: setattr(note, "filter", 3))
err(lambda: setattr(note, "envelope", 3))
err(lambda: setattr(note, "waveform", array.array('h', [0])))
err(lambda: synthio.Note())

# 48 000 frames a second: 187.5 chunks of 256 frames.
env = synthio.Envelope(attack_time=0.1, decay_time=0.05, release_time=0.2, attack_level=1.0, sustain_level=0.8)
synth = synthio.Synthesizer(sample_rate=48000, envelope=env)
err(lambda: synth.press(128))
err(lambda: synth.press(1.5))
err(lambda: synth.press([60, "x"]))
print("after a bad item", synth.pressed)
err(lambda: synth.change(retrigger=[synthio.LFO(), 3]))
synth.release(60)
print(synth.pressed, synth.note_info(60))
synth.press(60)
synth.press(60)
print("twice", synth.pressed, synth.note_info(60))
i2s = board.I2SOUT()
i2s.play(synth)
time.sleep(0.5)
print("sustain", synth.note_info(60))
synth.release(61)
synth.change(release=60, press=(62, 64))
print("changed", synth.pressed, synth.note_info(60)[0], synth.note_info(62)[0])
time.sleep(0.1)
state, level = synth.note_info(60)
print("releasing", state, 0 < level < 0.8)
time.sleep(0.3)
print("released", synth.note_info(60), synth.pressed)
synth.release_all()
time.sleep(0.3)
print("all released", synth.pressed, synth.note_info(62))

# Twelve channels held: a 13th press is dropped.  Once some are releasing,
# a press takes the quietest releasing channel.
notes = list(range(40, 53))
synth.press(notes)
print("13 pressed", len(synth.pressed), 52 in synth.pressed, synth.note_info(52))
synth.release(40)
time.sleep(0.1)
synth.release(41)
time.sleep(0.01)
synth.press(52)
print("stole", synth.note_info(40), synth.note_info(41)[0], synth.note_info(52)[0], len(synth.pressed))
synth.release_all_then_press(70)
print("then", synth.pressed)
i2s.stop()

synth.deinit()
synth.deinit()
err(lambda: synth.pressed)
err(lambda: synth.press(60))
err(lambda: synth.note_info(60))
err(lambda: synth.blocks)
with synthio.Synthesizer() as s:
    print(s.sample_rate, s.channel_count, s.bits_per_sample, s.envelope, s.blocks)
err(lambda: s.envelope)
