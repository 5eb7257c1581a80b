#!/usr/bin/env python3
"""Unsigned and 8-bit sources sound as sox plays them: an unsigned 8-bit
WAV file made by sox, an unsigned 16-bit RawSample ('H', centred on 32768)
and a signed 8-bit one ('b'), each played through board.I2SOUT() on a board
whose SDL output is SDL's disk audio driver and which writes a WAV capture.
The capture as sox reads it must hold the source's samples as sox reads
the source (in both channels) with the format's zero as the silence after
them; what SDL's device received must hold them too, around any silence
SDL put in while it waited for the board, to the last one: the program
ends as soon as the sound has played on the board's clock, and the board
hands SDL what it still holds before it ends.

Usage: unsigned_samples_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture import bh, check, np  # noqa: E402

def sox_reads(args, dtype):
    """The samples sox reads from a file (args: sox's input options and
    path), as signed numbers of the given numpy type."""
    bits = np.dtype(dtype).itemsize * 8
    out = subprocess.run(["sox"] + args + ["-t", "raw", "-e", "signed", "-b", str(bits), "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype)


def sox_source_u8(tmp):
    path = os.path.join(tmp, "u8.wav")
    subprocess.run(["sox", "-n", "-r", "8000", "-b", "8", "-e", "unsigned", "-c", "1", path,
                    "synth", "0.3", "sine", "500", "vol", "0.5"], check=True)
    with open(path, "rb") as f:
        return {"/u8.wav": f.read()}, "audiocore.WaveFile('/u8.wav')", sox_reads([path], "i1")


def raw_source(tmp, typecode, encoding, dtype, offset, amplitude):
    # 0.3 s of a 500 Hz sine around the format's zero, in a file on the
    # drive that the program reads into its array.
    values = np.round(amplitude * np.sin(2 * np.pi * 500 * np.arange(2400) / 8000)).astype(np.int64) + offset
    data = values.astype(np.dtype(dtype).newbyteorder("<")).tobytes()
    path = os.path.join(tmp, "source.raw")
    with open(path, "wb") as f:
        f.write(data)
    program = ("audiocore.RawSample(array.array('%s', struct.unpack('<2400%s', open('/source.raw', 'rb').read())), "
               "sample_rate=8000)" % (typecode, typecode))
    bits = str(np.dtype(dtype).itemsize * 8)
    signed = "i%d" % np.dtype(dtype).itemsize
    return ({"/source.raw": data}, program,
            sox_reads(["-t", "raw", "-r", "8000", "-e", encoding, "-b", bits, "-c", "1", path], signed))


SOURCES = [
    ("unsigned 8-bit WAV", lambda tmp: sox_source_u8(tmp)),
    ("unsigned 16-bit RawSample", lambda tmp: raw_source(tmp, "H", "unsigned", "u2", 32768, 16000)),
    ("signed 8-bit RawSample", lambda tmp: raw_source(tmp, "b", "signed", "i1", 0, 60)),
]


def heard(stream, expected, name, where):
    """`stream` (frames x 2) holds the expected samples in both channels,
    after any leading silence, and only silence after them."""
    check(np.array_equal(stream[:, 0], stream[:, 1]), "%s: %s: the channels differ" % (name, where))
    left = stream[:, 0]
    first = np.flatnonzero(left)
    check(len(first) > 0, "%s: %s: nothing but silence" % (name, where))
    # The sine starts at zero: line the first sound up with the source's.
    start = first[0] - np.flatnonzero(expected)[0]
    got = left[start:start + len(expected)]
    check(start >= 0 and np.array_equal(got, expected),
          "%s: %s: not the source's samples (mean %.1f, source mean %.1f)" %
          (name, where, float(np.mean(got)) if len(got) else 0.0, float(np.mean(expected))))
    check(not left[start + len(expected):].any(), "%s: %s: the silence after the sound is not zero" % (name, where))


def heard_through_sdl(stream, expected, name):
    """SDL's device takes the sound in host time: a loaded host may leave it
    short for a moment, and it fills the gap with silence.  So the samples
    that are not zero must be the source's, in order, in both channels, and
    none missing at the end."""
    where = "SDL's disk output"
    check(np.array_equal(stream[:, 0], stream[:, 1]), "%s: %s: the channels differ" % (name, where))
    left = stream[:, 0]
    got, source = left[left != 0], expected[expected != 0]
    check(np.array_equal(got, source[:len(got)]),
          "%s: %s: not the source's samples in order (%d sounding samples, the source has %d)" %
          (name, where, len(got), len(source)))
    check(len(got) == len(source), "%s: %s: the last %d of the source's %d sounding samples are missing" %
          (name, where, len(source) - len(got), len(source)))


def run(args, name, make):
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        files, source, expected = make(tmp)
        program = ("import array, audiocore, board, struct\n"
                   "import displayio\ndisplayio.release_displays()\n"
                   "i2s = board.I2SOUT()\n"
                   "i2s.play(%s)\n"
                   "while i2s.playing:\n    pass\n"
                   "print('ended')\n" % source)
        drive = {"/code.py": program.encode()}
        drive.update(files)
        image = os.path.join(tmp, "flash.bin")
        capture = os.path.join(tmp, "capture.wav")
        disk = os.path.join(tmp, "sdl.raw")
        bh.make_image(args.bk_flash, image, drive)
        saved = dict(bh.ENV)
        bh.ENV.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=disk)
        try:
            # Paced, so SDL's disk device takes the sound in real time and
            # its ring never runs over.
            result = bh.run_board(args.brasswick, image, ["-rt", "--i2s_capture=" + capture], cwd=tmp)
        finally:
            bh.ENV.clear()
            bh.ENV.update(saved)
        output = bh.TITLE.sub(b"", result.console).decode(errors="replace")
        check(result.exit_code == 0 and "ended" in output, "%s: the board failed:\n%s\n%s" %
              (name, output, result.stderr))
        dtype = expected.dtype
        heard(sox_reads([capture], dtype).reshape(-1, 2), expected, name, "the capture read by sox")
        with open(disk, "rb") as f:
            sdl = np.frombuffer(f.read(), dtype.newbyteorder("<"))
        heard_through_sdl(sdl[: len(sdl) // 2 * 2].reshape(-1, 2), expected, name)


def main():
    args = bh.script_args()
    for name, make in SOURCES:
        run(args, name, make)
    print("ok")


if __name__ == "__main__":
    main()
