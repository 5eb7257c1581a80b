"""Helpers of the tests that read the WAV capture of an earless board:
running a program with --i2s_earless --i2s_capture=FILE and reading the
capture back with Python's wave module, numpy and sox."""
import os
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

try:
    import numpy as np
except ImportError:  # Debian's python3-numpy, when the tests run on another Python 3
    sys.path.append("/usr/lib/python3/dist-packages")
    import numpy as np

# A ramp that never repeats a value within a sound and has no zero, so that
# silence and lost or repeated samples show.
RAMP = "array.array('h', [((i * 7919) %% 30000) + 1 for i in range(%d)])"


def check(ok, message):
    if not ok:
        print("FAIL:", message)
        sys.exit(1)


def ramp(n):
    return (np.arange(n, dtype=np.int64) * 7919 % 30000 + 1).astype("<i2")


def wav_bytes(samples, rate, channels, extra=b""):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    data = samples.astype("<i2").tobytes()
    body = b"WAVEfmt " + struct.pack("<I", len(fmt)) + fmt + extra + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def run(args, program, files=None):
    """Runs the program; its console output and the capture's frames (as an
    array of shape (frames, channels)) with the wave reader's parameters."""
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        capture = os.path.join(tmp, "capture.wav")
        # The console's display refresh at the program's start takes
        # simulated time on the main thread; sound timings here are the
        # audio chain's alone.
        drive = {"/code.py": b"import displayio\ndisplayio.release_displays()\n" + program.encode()}
        drive.update(files or {})
        bh.make_image(args.bk_flash, image, drive)
        result = bh.run_board(args.brasswick, image, ["--i2s_earless", "--i2s_capture=" + capture], cwd=tmp)
        check(result.exit_code == 0, "the board failed: %s" % result.stderr)
        output = bh.TITLE.sub(b"", result.console).decode(errors="replace")
        output = output.split("code.py output:\r\n", 1)[-1].split("\r\nCode done running.", 1)[0]
        check("Traceback" not in output, "the program failed:\n" + output)
        with open(capture, "rb") as f:
            raw = f.read()
        with wave.open(capture, "rb") as w:
            params = w.getparams()
            frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, params.nchannels)
        sox = subprocess.run(["sox", "--i", capture], capture_output=True, text=True, check=True).stdout
        return output, frames, params, raw, sox


def played(frames):
    """The frames up to the trailing silence of the last block."""
    nonzero = np.nonzero(frames.any(axis=1))[0]
    return frames[: nonzero[-1] + 1] if len(nonzero) else frames[:0]


def played_around_dry_spells(frames):
    """The frames a source without a silent frame gave, in order: the capture
    holds silence where the output's queue ran dry (its read code waited for
    the program's turn), which this leaves out."""
    return frames[frames.any(axis=1)]


