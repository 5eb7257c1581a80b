#!/usr/bin/env python3
"""The host's SDL sound output never holds the board for long.

- Unpaced, a program that plays 100 one-second sounds one after the other,
  in one format or changing formats each time, runs its 100 simulated
  seconds without being held for the host's output of each sound (SDL's
  dummy driver, which takes the sound in real time).
- Paced, with SDL's thread stuck in the host's output (SDL's disk driver
  writing into a pipe no one reads), SIGTERM ends the board cleanly (143)
  with the file the program holds open whole, and says in one line that
  the output did not answer.
- With the output stuck the same way, a reset the program asks for
  re-executes the board (the second start runs the program again) instead
  of ending the process, and after SIGTERM every file the board writes is
  whole: the files on the drive and on the SD card (fsck.fat, then their
  bytes), the trace (protoc reads it), the log file, the capture (a WAV
  file as long as its header says) and the retained-memory file.

Host time is bounded only as a generous "no hang" limit: held, the loops
take 100 s and the stuck end never comes.

Usage: sdl_output_never_holds_the_board_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

LOOP = """\
import array, audiocore, board, time
i2s = board.I2SOUT()
start = time.monotonic()
for k in range(100):
    rate = %s
    i2s.play(audiocore.RawSample(array.array("h", [1000, -1000]) * (rate // 2), sample_rate=rate))
    while i2s.playing:
        pass
print("played %%.1f s" %% (time.monotonic() - start))
"""

LOOPS = [
    ("one format", "8000"),
    ("formats in turn", "8000 if k % 2 else 16000"),
]

STUCK = b"""\
import array, audiocore, board
log = open("/log.txt", "w")
log.write("x" * 3000)
log.flush()
log.write("y" * 1000)
i2s = board.I2SOUT()
i2s.play(audiocore.RawSample(array.array("h", [1000, -1000]) * 24000, sample_rate=48000), loop=True)
print("PLAYING")
while True:
    pass
"""

# Each start writes a file on the drive and one on the card, left open, and
# plays on; the first then resets.
ACROSS_RESET = b"""\
import array, audiocore, board, microcontroller, sdcardio, storage, time
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
first = microcontroller.cpu.reset_reason != microcontroller.ResetReason.SOFTWARE
name = "first" if first else "second"
on_drive = open("/%s.txt" % name, "w")
on_drive.write(name * 500)
on_card = open("/sd/%s.txt" % name, "w")
on_card.write(name * 500)
i2s = board.I2SOUT()
i2s.play(audiocore.RawSample(array.array("h", [1000, -1000]) * 24000, sample_rate=48000), loop=True)
time.sleep(1)
print(name.upper())
if first:
    microcontroller.reset()
while True:
    time.sleep(0.1)
"""

NO_HANG_S = 60


def check(ok, message, failures):
    if not ok:
        failures.append(message)


def loops(args, tmp, failures):
    image = os.path.join(tmp, "loop.bin")
    saved = dict(bh.ENV)
    bh.ENV.update(SDL_AUDIODRIVER="dummy")
    try:
        for name, rate in LOOPS:
            bh.make_image(args.bk_flash, image, {"/code.py": (LOOP % rate).encode()})
            try:
                result = bh.run_board(args.brasswick, image, cwd=tmp)
            except bh.HarnessError as error:
                failures.append("%s: %s" % (name, error))
                continue
            output = bh.TITLE.sub(b"", result.console).decode(errors="replace")
            check(result.exit_code == 0 and "played 100.0 s\r\n" in output,
                  "%s: status %d, console:\n%s\n%s" % (name, result.exit_code, output[-800:], result.stderr[-800:]),
                  failures)
    finally:
        bh.ENV.clear()
        bh.ENV.update(saved)


def start_stuck(args, tmp, name, program, extra=()):
    """Starts the board paced, its SDL output stuck in a pipe no one reads;
    (process, the pipe's read end)."""
    image = os.path.join(tmp, name + ".bin")
    pipe = os.path.join(tmp, name + ".pipe")
    os.mkfifo(pipe)
    bh.make_image(args.bk_flash, image, {"/code.py": program})
    reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
    env = dict(bh.ENV, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=pipe)
    proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout",
                             "--display_headless", *extra], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=tmp, env=env)
    return proc, reader


def stuck_output(args, tmp, failures):
    image = os.path.join(tmp, "stuck.bin")
    proc, reader = start_stuck(args, tmp, "stuck", STUCK)
    try:
        bh.read_console_until(proc, b"PLAYING\r\n", "stuck output")
        # The end comes once SDL's thread waits in its write to the full pipe
        # (between writes it would see the close and end).
        bh.wait_for(proc, lambda: bh.waits_to_write_a_pipe(proc.pid), "stuck output", "SDL's write waiting")
        proc.send_signal(15)
        try:
            proc.wait(NO_HANG_S)
        except subprocess.TimeoutExpired:
            failures.append("stuck output: the board did not end within %d s of SIGTERM" % NO_HANG_S)
            return
        stderr = proc.stderr.read().decode(errors="replace")
        check(proc.returncode == 143, "stuck output: status %d:\n%s" % (proc.returncode, stderr[-1500:]), failures)
        check("The host's sound output does not answer: its device is left open" in stderr,
              "stuck output: no line about the output on standard error:\n%s" % stderr[-1500:], failures)
        log = bh.drive_get(args.bk_flash, image, "/log.txt")
        check(log == b"x" * 3000 + b"y" * 1000, "stuck output: /log.txt is %r" %
              (log if log is None else log[:40] + b"... (%d bytes)" % len(log)), failures)
    finally:
        bh.kill_board(proc)
        os.close(reader)


def fat_file(image, path, name, failures):
    """`path` in the FAT image `image` once fsck.fat finds it sound, or None."""
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    if fsck.returncode != 0 or "Reclaimed" in fsck.stdout:
        failures.append("%s: fsck.fat %s:\n%s" % (name, os.path.basename(image), fsck.stdout))
        return None
    got = subprocess.run(["mtype", "-i", image, "::" + path], capture_output=True,
                         env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else None


def stuck_across_reset(args, tmp, failures):
    name = "stuck output across a reset"
    image = os.path.join(tmp, "reset.bin")
    card = os.path.join(tmp, "card.img")
    files = {what: os.path.join(tmp, what) for what in ("trace.pftrace", "board.log", "capture.wav", "retained.bin")}
    subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
    proc, reader = start_stuck(args, tmp, "reset", ACROSS_RESET, [
        "--sd-card=" + card, "-trace-file=" + files["trace.pftrace"], "-log_file=" + files["board.log"],
        "--i2s_capture=" + files["capture.wav"], "--retained-memory=" + files["retained.bin"]])
    try:
        try:
            bh.read_console_until(proc, b"SECOND\r\n", name)
        except AssertionError as error:
            proc.kill()
            failures.append("%s: %s\n%s" % (name, error, proc.stderr.read().decode(errors="replace")[-800:]))
            return
        proc.send_signal(15)
        try:
            proc.wait(NO_HANG_S)
        except subprocess.TimeoutExpired:
            failures.append("%s: the board did not end within %d s of SIGTERM" % (name, NO_HANG_S))
            return
        check(proc.returncode == 143, "%s: status %d" % (name, proc.returncode), failures)
    finally:
        bh.kill_board(proc)
        os.close(reader)
    for start in ("first", "second"):
        for volume, path in ((image, "/%s.txt" % start), (card, "/%s.txt" % start)):
            got = fat_file(volume, path, name, failures)
            check(got == start.encode() * 500, "%s: %s on %s is %r" % (
                name, path, os.path.basename(volume), got if got is None else got[:20] + b"..."), failures)
    with open(files["trace.pftrace"], "rb") as f:
        trace = f.read()
    try:
        check(bh.trace_tracks(trace), "%s: the trace has no tracks" % name, failures)
    except SystemExit:
        failures.append("%s: protoc cannot read the trace (%d bytes)" % (name, len(trace)))
    with open(files["board.log"], encoding="utf-8", errors="replace") as f:
        log = f.read()
    check(log.count("The host's sound output does not answer: its device is left open\n") == 2,
          "%s: the log file:\n%s" % (name, log[-800:]), failures)
    with wave.open(files["capture.wav"]) as w:
        frames, size = w.getnframes(), w.getsampwidth() * w.getnchannels()
    check(frames > 0 and os.path.getsize(files["capture.wav"]) == 44 + frames * size,
          "%s: the capture holds %d bytes for %d frames" % (
              name, os.path.getsize(files["capture.wav"]), frames), failures)
    check(os.path.getsize(files["retained.bin"]) > 0, "%s: the retained-memory file is empty" % name, failures)


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        loops(args, tmp, failures)
        stuck_output(args, tmp, failures)
        stuck_across_reset(args, tmp, failures)
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
