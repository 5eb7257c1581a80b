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

Host time is bounded only as a generous "no hang" limit: held, the loops
take 100 s and the stuck end never comes.

Usage: sdl_output_never_holds_the_board_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile
import time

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
                result = bh.run_board(args.brasswick, image, cwd=tmp, timeout=NO_HANG_S)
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


def stuck_output(args, tmp, failures):
    image = os.path.join(tmp, "stuck.bin")
    pipe = os.path.join(tmp, "sdl.pipe")
    os.mkfifo(pipe)
    bh.make_image(args.bk_flash, image, {"/code.py": STUCK})
    # Opened for reading and never read: SDL's thread fills the pipe and
    # stays in its write for the rest of the test.
    reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
    env = dict(bh.ENV, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=pipe)
    proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout",
                             "--display_headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=tmp, env=env)
    try:
        bh.read_console_until(proc, b"PLAYING\r\n", "stuck output")
        time.sleep(1)  # the pipe holds well under a second of this sound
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


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        loops(args, tmp, failures)
        stuck_output(args, tmp, failures)
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
