#!/usr/bin/env python3
"""A looped sound plays on while the program is held in one long native call
(a long integer's conversion, ulab's polyval, a sort of long strings), as a board's DMA plays on while its processor computes:

- a source that reads memory alone (a RawSample) is fed through the call:
  the capture covers the time from play() to stop() with the sound and
  no silence at all;
- so is a graph whose every source reads memory alone, however deep (a
  mixer of a RawSample and a synthesizer, through a filter);
- a source whose read runs code of the program's (a WAV file on a volume
  whose block device is Python) is read only where the program lets other
  code run, never inside the call, also as one voice of a mixer whose other
  voice reads memory: the capture still covers the time, the line silent
  where the queue ran dry;
- unpaced, the same run captures the same bytes;
- with either playing, Ctrl-C still stops the call (made to last
  minutes where one fits the heap), and the program's handler runs.

Usage: sound_through_native_calls_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture import RAMP, bh, check, np, run  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")
FILES = {"/lib/%s.py" % name: open(os.path.join(LIB, name + ".py"), "rb").read()
         for name in ("ram_block_device", "audio_read_hook")}

# (name, set-up, the call, the set-up of the same call made to last minutes
# within the heap, or None where no such call fits)
CALLS = (
    ("long integer", 'text = "9" * 60_000', "int(text)", 'text = "9" * 400_000'),
    ("ulab polyval", "from ulab import numpy as np; p = np.ones(2_000); x = np.linspace(0, 1, 20_000)",
     "np.polyval(p, x)", "from ulab import numpy as np; p = np.zeros(40_000, dtype=np.uint8); x = p[:]"),
    ("sort of long strings", 's = "x" * 40_000; t = s[:-1] + "y"; items = [(s, t)[i * 7919 % 3 == 0] for i in range(6_000)]',
     "sorted(items)", 's = "x" * 100_000; t = s[:-1] + "y"; items = [s, t] * 12_000'),
)

RAW = "import array, audiocore\nraw = audiocore.RawSample(%s, sample_rate=8000)\n" % (RAMP % 800)
WAV = "from audio_read_hook import mount_sound\ndevice, sound = mount_sound()\n"
MIXER = ("import audiomixer\nmixer = audiomixer.Mixer(voice_count=2, sample_rate=8000, channel_count=1, "
         "bits_per_sample=16, samples_signed=True, buffer_size=1600)\nmixer.voice[0].play(raw, loop=True)\n")

# (name, set-up that answers the looped source as `source`, whether it
# sounds throughout)
SOURCES = (
    ("RawSample", RAW + "source = raw\n", True),
    ("mixer of a RawSample and a synthesizer through a filter",
     RAW + MIXER + "import audiofilters, synthio\nsynth = synthio.Synthesizer(sample_rate=8000)\n"
     "synth.press(synthio.Note(440, amplitude=synthio.LFO(rate=3, offset=0.5, scale=0.2)))\n"
     "mixer.voice[1].play(synth)\nsource = audiofilters.Filter(filter=synthio.Biquad(synthio.FilterMode.LOW_PASS, 2000), "
     "sample_rate=8000, channel_count=1, buffer_size=1600)\nsource.play(mixer)\n", True),
    ("WaveFile on a Python block device", WAV + "source = sound()\n", False),
    ("mixer of a RawSample and the WaveFile", RAW + WAV + MIXER + "mixer.voice[1].play(sound(), loop=True)\n"
     "source = mixer\n", False),
)

# The sources Ctrl-C is sent beside.  Beside the last, the minutes-long
# calls' data does not fit the heap (the call fails at once with MemoryError).
CTRL_C_SOURCES = [name for name, _, _ in SOURCES[:3]]

PROGRAM = """import audio_read_hook, board, time
# The time of each read of the WAV file's volume, where there is one.
reads = []
class Noted(audio_read_hook.HookedDevice):
    def readblocks(self, block, buf):
        reads.append(time.monotonic_ns())
        super().readblocks(block, buf)
audio_read_hook.HookedDevice = Noted
%(source)s
%(setup)s
i2s = board.I2SOUT()
start = time.monotonic_ns()
i2s.play(source, loop=True)
time.sleep(0.05)
call_start = time.monotonic_ns()
r = %(call)s
call_end = time.monotonic_ns()
time.sleep(0.05)
i2s.stop()
end = time.monotonic_ns()
# Reads the program lets run as the call begins or once it has returned are
# within a margin of its ends; one in its middle ran inside it.
inside = [t for t in reads if call_start + MARGIN < t < call_end - MARGIN]
print((end - start) // 1000, (call_end - call_start) // 1000, len(inside))
"""

MARGIN_NS = 100_000_000

# Every block of the sources: 800 frames at 8000 a second.
BLOCK_US = 100_000


def capture_covers_the_call(args, call_name, setup, call, source_name, source, never_silent):
    name = "%s beside %s" % (call_name, source_name)
    program = ("MARGIN = %d\n" % MARGIN_NS) + PROGRAM % {"source": source, "setup": setup, "call": call}
    output, frames, params, raw, _ = run(args, program, FILES)
    played_us, call_us, inside = (int(v) for v in output.split())
    check(inside == 0, "%s: the source's read code ran %d times inside the call" % (name, inside))
    captured_us = len(frames) * 1_000_000 // params.framerate
    # The call is long enough to run the queue dry many times over.
    check(call_us > 5 * BLOCK_US, "%s: the call took only %d us" % (name, call_us))
    # Each block is in the capture from its start: the last may have been
    # cut by stop().
    check(played_us <= captured_us <= played_us + BLOCK_US,
          "%s: %d us captured of %d us played (%d us in the call)" % (name, captured_us, played_us, call_us))
    if never_silent:
        # A mix may cross zero for a frame; a queue that ran dry is silent
        # for a block at least.
        sound = np.concatenate(([True], frames.any(axis=1), [True]))
        edges = np.nonzero(np.diff(sound.astype(np.int8)))[0]
        longest = int((edges[1::2] - edges[::2]).max()) if len(edges) else 0
        check(longest < 8, "%s: the capture has %d frames of silence in it" % (name, longest))
    print("%s: %d of %d us captured" % (name, captured_us, played_us))
    return raw, program


def ctrl_c_stops_the_call(args, tmp, call_name, setup, source_name, source, call):
    name = "%s beside %s" % (call_name, source_name)
    program = (source + setup + "\nimport board\ni2s = board.I2SOUT()\ni2s.play(source, loop=True)\n"
               "try:\n    print('go')\n    %s\n    print('finished')\nexcept KeyboardInterrupt:\n"
               "    print('interrupted, playing', i2s.playing)\n" % call)
    image = os.path.join(tmp, "ctrl_c.bin")
    files = {"/code.py": program.encode()}
    files.update(FILES)
    bh.make_image(args.bk_flash, image, files)
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--i2s_earless", "--display_headless"])
    try:
        bh.read_console_until(proc, b"go\r\n", name)
        proc.stdin.write(b"\x03")
        proc.stdin.flush()
        console = bh.read_console_until(proc, b"Code done running.", name)
    finally:
        bh.kill_board(proc)
    check(b"interrupted, playing" in console and b"finished" not in console,
          "%s: Ctrl-C did not stop the call:\n%r" % (name, console[-500:]))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="native-sound-") as tmp:
        for call_name, setup, call, long_setup in CALLS:
            for source_name, source, never_silent in SOURCES:
                raw, program = capture_covers_the_call(args, call_name, setup, call, source_name, source, never_silent)
                if (call_name, source_name) == (CALLS[0][0], SOURCES[1][0]):
                    # Unpaced, the sound fed inside the call keeps to the
                    # simulated clock alone.
                    check(run(args, program, FILES)[3] == raw,
                          "%s beside %s: a second run captured other bytes" % (call_name, source_name))
                if long_setup is not None and source_name in CTRL_C_SOURCES:
                    ctrl_c_stops_the_call(args, tmp, call_name, long_setup, source_name, source, call)
    return 0


if __name__ == "__main__":
    sys.exit(main())
