# play, pause, resume, stop and deinit in random orders, with short sleeps
# between them, on a board paced in real time; each run ends in whatever
# state it reached, by supervisor.reload(), by an uncaught exception or by
# its end, and the next run first plays a sound to its end.  Every run
# draws its sequence from a fixed seed, so a failure reproduces.  A key
# starts a run at a simulated time that depends on the host, so the runs
# print only what holds at any start: the faults found (none) and how the
# run ends.
# board: args -rt --i2s_earless --port-resets=6
# board: send-after "Use CTRL-D to reload." "\x04"
# board: send-after "Use CTRL-D to reload." "\x04"
# board: file /code.py
import array
import audiocore
import board
import random
import supervisor
import time

# How each run ends; after an exception or the end, a key runs the next.
ENDINGS = ("reload", "exception", "reload", "end", "exception")
STEPS = 100
# Pause, resume and play come twice as often as stop and deinit, so that
# pauses are often resumed and the sound changed while the output has not
# yet played out what it held.
ACTIONS = ("play", "play", "pause", "pause", "resume", "resume", "stop", "deinit")
SLEEPS = (0, 0, 0.001, 0.004, 0.02, 0.05, 0.12)
# Orders that once ended the board, each step (action, sound, loop, sleep);
# the first run plays them before its random steps.
KNOWN = (
    (("play", 0, True, 0.3), ("pause", 0, 0, 0.05), ("resume", 0, 0, 0), ("stop", 0, 0, 0), ("play", 1, False, 0)),
    (("play", 0, True, 0.3), ("pause", 0, 0, 0.05), ("resume", 0, 0, 0), ("stop", 0, 0, 0), ("play", 0, True, 0)),
    (("play", 0, True, 0.3), ("pause", 0, 0, 0.05), ("resume", 0, 0, 0.01), ("deinit", 0, 0, 0)),
    (("play", 1, True, 0.2), ("pause", 0, 0, 0.1), ("resume", 0, 0, 0.02), ("play", 2, True, 0)),
)


def samples():
    ramp = array.array("h", [(i * 37) % 4000 - 2000 for i in range(2000)])
    return (
        ("stereo 22050", audiocore.RawSample(ramp, sample_rate=22050, channel_count=2), True),
        ("mono 8000", audiocore.RawSample(ramp[:600], sample_rate=8000), True),
        ("bytes 16000", audiocore.RawSample(bytearray(range(0, 256, 3)), sample_rate=16000), True),
        ("short", audiocore.RawSample(ramp[:160], sample_rate=8000), False),
        ("long", audiocore.RawSample(ramp, sample_rate=4000), False),
    )


def run_count():
    try:
        with open("/runs") as f:
            count = int(f.read())
    except OSError:
        count = 0
    with open("/runs", "w") as f:
        f.write(str(count + 1))
    return count


# A sound played after the last run's end is heard to its end, in
# simulated time that does not depend on the host.
def plays_to_its_end(i2s, sample):
    i2s.play(sample)
    start = time.monotonic()
    while i2s.playing and time.monotonic() - start < 2:
        time.sleep(0.01)
    return not i2s.playing


faults = []


def expect(step, what, value):
    if not value:
        faults.append("step %s: %s" % (step, what))


def one_step(step, i2s, sounds, action, sound, loop, pause):
    if action == "play":
        name, sample, can_loop = sounds[sound]
        i2s.play(sample, loop=loop and can_loop)
        expect(step, "play %s: playing, not paused" % name, i2s.playing and not i2s.paused)
    elif action == "pause":
        # A sound may end at any moment: only what holds either way is
        # checked.
        try:
            i2s.pause()
            expect(step, "pause: paused, or the sound has ended", i2s.paused or not i2s.playing)
        except RuntimeError:
            expect(step, "pause refused only when not playing", not i2s.playing)
    elif action == "resume":
        i2s.resume()
        expect(step, "resume: not paused", not i2s.paused)
    elif action == "stop":
        i2s.stop()
        expect(step, "stop: neither playing nor paused", not i2s.playing and not i2s.paused)
    else:
        i2s.deinit()
        try:
            i2s.playing
            expect(step, "deinit: playing refused", False)
        except ValueError:
            pass
        i2s = board.I2SOUT()
        expect(step, "a new output after deinit is idle", not i2s.playing and not i2s.paused)
    if pause:
        time.sleep(pause)
    expect(step, "paused only while playing", i2s.playing or not i2s.paused)
    return i2s


run = run_count()
random.seed(20261214 + run)
sounds = samples()
i2s = board.I2SOUT()
print("run", run, "after the last end:", plays_to_its_end(i2s, sounds[3][1]))
if run == 0:
    for order, steps in enumerate(KNOWN):
        for index, known in enumerate(steps):
            i2s = one_step("%d.%d" % (order, index), i2s, sounds, *known)
        i2s.stop()
for step in range(STEPS):
    action = random.choice(ACTIONS)
    sound = random.randrange(len(sounds))
    i2s = one_step(step, i2s, sounds, action, sound, random.random() < 0.8, random.choice(SLEEPS))
print("faults:", faults)
ending = ENDINGS[run]
print("ends by", ending)
if ending == "reload":
    supervisor.reload()
elif ending == "exception":
    raise RuntimeError("the program ends with the sound as it is")
