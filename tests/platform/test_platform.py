#!/usr/bin/env python3
"""Drives bk-platform-demo the way a user would and checks what it prints.

Usage: test_platform.py DEMO TEST
Each TEST is one behaviour of the platform layer; transcripts carry the
simulated time in microseconds, so they also pin down when things happen.
"""
import contextlib
import errno
import os
import re
import resource
import select
import subprocess
import sys
import tempfile
import textwrap
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import run_bound  # noqa: E402

DEMO = None
# Processor seconds a run of the demo may use: its scenarios take well under one.
CPU = 60


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run(args, cwd, stdin=None, env=None):
    """Runs the demo to its end, bounded by what it does (run_bound), not by the wall clock."""
    try:
        proc = run_bound.run([DEMO] + args, "the demo", CPU, cwd=cwd, input=stdin,
                             env=env if env is not None else os.environ)
    except run_bound.Exceeded as e:
        fail(str(e))
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


# The simulator's line naming a UART's pseudo-terminal.
PTY_NOTICE = re.compile(r"^(console|uart_1) on /dev/pts/")


def transcript(stdout):
    """The demo's lines, without the pseudo-terminal notices, stripped."""
    return [line.strip() for line in stdout.splitlines() if not PTY_NOTICE.match(line)]


def check_lines(what, got, want, err=""):
    if got != want:
        print("expected:\n" + "\n".join(want) + "\ngot:\n" + "\n".join(got))
        if err:
            print("stderr:\n" + err)
        fail(what + ": transcript differs")


def expect_transcript(scenario, expected, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        rc, out, err = run(["-scenario=" + scenario, "-no-rt"] + list(extra), tmp)
    want = [line.strip() for line in textwrap.dedent(expected).strip("\n").splitlines()]
    check_lines("scenario " + scenario, transcript(out), want, err)
    check(rc == 0, f"scenario {scenario} exited with {rc}: {err}")


def test_preemption():
    """A higher-priority thread runs inside every kind of preemption point."""
    expect_transcript("preempt", """
        0 main: give
        0 high: woke
        0 main: after give
        0 main: busy-wait 30000 us
        10000 high: woke
        30000 main: busy-wait done
        50000 main: irq_unlock
        50000 high: woke
        50000 main: after irq_unlock
        50000 main: scheduler locked, still running
        50000 high: woke
        50000 main: after k_sched_unlock
        50000 main: gave to low, sleep 1 tick
        50000 low: woke
        60000 main: slept
        60000 main: unlock the mutex
        60000 high: got the mutex
        60000 main: after mutex unlock
        60000 main: post 0x4
        60000 high: event 0x4
        60000 main: after post
        60000 main: put 42
        60000 high: message 42
        60000 main: after put
        60000 main: free the block
        60000 high: got the block
        60000 main: after free
        60000 main: raise line 9
        60000 high: woke
        60000 main: after raise
        60000 main: yield
        60000 peer: runs while main yields
        60000 main: after yield
        60000 main: lower own priority to 8
        60000 lower: runs once main's priority is below its own
        60000 main: done
    """)


def test_timers():
    """Timers expire at exact simulated times: periodic, one-shot, restarted, absolute, stopped."""
    expect_transcript("timers", """
        20000 timer B expired (in isr 1)
        25000 restart C
        30000 timer A expired (in isr 1)
        50000 timer A expired (in isr 1)
        70000 timer A expired (in isr 1)
        75000 timer C expired (in isr 1)
        80000 timer D expired (in isr 1)
        90000 timer A expired (in isr 1)
        90000 timer A stopped
        125000 uptime 12 ticks, 125 ms; A running 0
        125000 timer B stopped
        145000 B stopped before expiry: status 0
    """)


def test_events():
    """A post before a clearing wait is lost; any/all waits wake at the post; deadlines end waits."""
    expect_transcript("events", """
        0 posted 0x1 before waiting with reset
        20000 wait with reset: 0x0
        20000 wait without reset: 0x1
        30000 wait any of 0x6: 0x4
        50000 wait all of 0x3: 0x3
        50000 deadline earlier than later: 1
        80000 wait until deadline: 0x0
        80000 deadline passed: 1, forever never passes: 0
        80000 absolute deadline in the past waits not at all: 0x0
    """)


def test_work_queue():
    """Scheduling a scheduled item keeps its deadline; rescheduling replaces it; cancel works."""
    expect_transcript("work", """
        0 schedule in 5 ticks: 1
        0 schedule again in 1 tick: 0
        0 pending: 1
        50000 work ran on sysworkq (prio -1)
        60000 pending after the run: 0
        60000 schedule in 5 ticks: 1
        60000 reschedule in 2 ticks: 1
        80000 work ran on sysworkq (prio -1)
        120000 schedule in 1 tick: 1
        120000 cancel: 0
        150000 nothing ran after the cancel
        150000 submit: 1
        150000 submit again while queued: 0
        150000 work ran on sysworkq (prio -1)
        150000 after the scheduler unlock
    """)


def test_msgq_overflow():
    """Puts from an interrupt never wait: past the capacity they fail with -ENOMSG and drop."""
    expect_transcript("msgq", """
        10000 isr put 1: 0
        10000 isr put 2: 0
        10000 isr put 3: 0
        10000 isr put 4: 0
        10000 isr put 5: 0
        10000 isr put 6: -42
        10000 got 1, 4 left
        10000 got 2, 3 left
        10000 got 3, 2 left
        10000 got 4, 1 left
        10000 got 5, 0 left
        20000 get with a 1-tick time-out: -11
        20000 get without waiting: -42
        20000 used 2 free 2
        20000 after purge: used 0
    """)


def test_busy_wait():
    """A busy-wait advances time by exactly its length and takes the interrupts due meanwhile,
    or at the unlock when interrupts are locked."""
    expect_transcript("busywait", """
        0 busy-wait 35000 us
        10000 tick
        20000 tick
        30000 tick
        35000 busy-wait done
        35000 busy-wait 25000 us with interrupts locked twice
        60000 inner unlock
        60001 outer unlock
        60001 tick
        60001 tick
        60001 tick
        60001 done
    """)


def test_turns():
    """Turns of native work let their time pass and run only the threads marked as device work as
    their timers ready them, whatever the priorities; a marked thread that leaves the turns, and every
    other thread, runs once the worker lets threads run (its sleep)."""
    expect_transcript("turns", """
        0 main: turns for 25000 us
        10000 device: fed
        10000 leaving: first part
        20000 device: fed
        25000 main: turns done, sleeping
        25000 plain: ran
        25000 plain: ran
        25000 leaving: second part
        30000 device: fed
        30000 plain: ran
        35000 main: awake
        45000 done
    """)


def test_threads():
    """Thread creation with a delay, join results, reuse of a joined record, semaphore limit and
    reset, recursive mutex ownership, slabs, the seeded random source."""
    expected = """
        0 main stack in the low region: 1, of the configured size: 1, unused part sane: 1, priority 0, name main
        0 a local lies inside the reported stack: 1
        0 join without waiting: -16
        0 join self: -35
        10000 join with a 1-tick time-out: -11
        10000 give twice, then a third time beyond the limit
        10000 count 2
        20000 worker 0 starts
        25000 worker 0 ends
        25000 join: 0
        25000 join again: 0
        25000 worker 1 starts
        30000 worker 1 ends
        30000 worker 2 starts
        35000 worker 2 ends
        35000 worker 3 starts
        40000 worker 3 ends
        50000 reset the semaphore under a waiter
        50000 waiter: take returned -11
        50000 lock twice: 0 0
        50000 other thread unlocks the mutex: -1
        50000 unlock 1: 0
        50000 unlock 2: 0
        50000 unlock 3: -22
        50000 slab with a 3-byte block: -22
        50000 three blocks distinct: 1
        50000 fourth without waiting: -12
        60000 fourth with a 1-tick time-out: -11
        60000 used 2, free 1
        60000 random bytes {random}
        60000 device id length 4
    """
    with tempfile.TemporaryDirectory() as tmp:
        outputs = {}
        for seed in ("", "-seed=7", "-seed=7"):
            rc, out, err = run(["-scenario=threads", "-no-rt"] + ([seed] if seed else []), tmp)
            check(rc == 0, f"threads scenario exited with {rc}: {err}")
            lines = transcript(out)
            random_line = [line for line in lines if "random bytes" in line]
            check(len(random_line) == 1, "no random bytes line")
            random = random_line[0].split("random bytes ", 1)[1]
            want = [line.strip() for line in
                    textwrap.dedent(expected.replace("{random}", random)).strip("\n").splitlines()]
            check_lines("threads", lines, want)
            outputs.setdefault(seed, []).append(random)
    check(outputs["-seed=7"][0] == outputs["-seed=7"][1], "the same seed gave different random bytes")
    check(outputs[""][0] != outputs["-seed=7"][0], "a different seed gave the same random bytes")


def test_stress():
    """Thousands of hand-overs between threads of mixed priorities and an interrupt all arrive,
    and the run repeats exactly."""
    with tempfile.TemporaryDirectory() as tmp:
        results = set()
        for _ in range(3):
            rc, out, err = run(["-scenario=stress", "-no-rt"], tmp)
            check(rc == 0, f"stress exited with {rc}: {err}")
            results.add(tuple(transcript(out)))
    check(results == {("5148 12000 passes",)}, "stress runs: " + repr(results))


def idle_run(args, tmp):
    """Runs the idle scenario; answers (wall seconds, child CPU seconds, output)."""
    start = time.monotonic()
    proc = subprocess.Popen([DEMO, "-scenario=idle"] + args, cwd=tmp, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out = proc.stdout.read().decode()
    err = proc.stderr.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    check(os.waitstatus_to_exitcode(status) == 0, f"idle scenario failed: {err}")
    return wall, usage.ru_utime + usage.ru_stime, out


def test_pacing():
    """Paced, one simulated second costs about one host second; unpaced, a small part of one."""
    with tempfile.TemporaryDirectory() as tmp:
        wall, _, out = idle_run(["-rt", "-idle_seconds=1"], tmp)
        check("slept 1 s with 100 ticks" in out, "paced idle run: " + out)
        check(wall >= 0.9, f"paced: one simulated second took only {wall:.3f} s")
        # Unpaced, a hundred simulated seconds never rest: a run that rests
        # for a fifth of that fails, however slowly a loaded host computes.
        try:
            proc = run_bound.run([DEMO, "-scenario=idle", "-no-rt", "-idle_seconds=100"], "the unpaced demo", CPU,
                                 wait=20, cwd=tmp, text=True)
        except run_bound.Exceeded as e:
            fail(f"unpaced: {e}")
        check("slept 100 s with 10000 ticks" in proc.stdout, "unpaced idle run: " + proc.stdout)


def test_idle_cpu():
    """Idle while paced (a 10 ms timer running), the simulator sleeps instead of spinning."""
    with tempfile.TemporaryDirectory() as tmp:
        wall, cpu, out = idle_run(["-idle_seconds=3"], tmp)
        check("slept 3 s with 300 ticks" in out, "idle run: " + out)
        check(wall >= 2.7, f"paced idle run of 3 s took {wall:.3f} s")
        check(cpu < 0.25 * wall, f"idle run used {cpu:.3f} s of CPU in {wall:.3f} s")


def test_stop_time():
    """-stop_at ends the run at that simulated time with exit code 0."""
    with tempfile.TemporaryDirectory() as tmp:
        rc, out, err = run(["-scenario=stop", "-no-rt", "-stop_at=2.5"], tmp)
    lines = [line for line in transcript(out) if line]
    check(lines == ["1000000 second", "2000000 second", "Stopped at 2.500s"], "stop: " + repr(lines))
    check(rc == 0, f"stop exited with {rc}")


def test_software_reset():
    """A software reset re-executes the process with the reset cause set, closes descriptors,
    and the flash image keeps what was written, across resets and across runs."""
    env = {k: v for k, v in os.environ.items() if k != "NATIVE_SIM_RESET_CAUSE"}
    with tempfile.TemporaryDirectory() as tmp:
        for run_index in range(2):
            rc, out, err = run(["-scenario=reset", "-no-rt", "-flash=image.bin"], tmp, env=env)
            lines = transcript(out)
            check(rc == 3, f"reset run {run_index} exited with {rc}: {err}")
            first = 2 * run_index
            want_overwrite = "0" if run_index == 0 else "-5"
            want = [
                "0 reset cause 0x8 (0x0 after clearing)",
                "0 marker descriptor open: 0",
                "0 open nvm: 0 (offset 0x1fe000, size 0x2000)",
                f"0 boots recorded in flash: {first}",
                f"0 overwrite without erase: {want_overwrite}",
                "0 erase: 0",
                "0 write: 0",
                "0 software reset",
                "0 reset cause 0x2 (0x0 after clearing)",
                "0 marker descriptor open: 0",
                "0 open nvm: 0 (offset 0x1fe000, size 0x2000)",
                f"0 boots recorded in flash: {first + 1}",
                "0 overwrite without erase: -5",
                "0 erase: 0",
                "0 write: 0",
            ]
            check_lines(f"reset run {run_index}", lines, want)
            check(out.count("console on /dev/pts/") == 2, "the reset did not start a new process image")
        check(os.path.getsize(os.path.join(tmp, "image.bin")) == 2 << 20, "flash image is not 2 MiB")


def test_flash():
    """The flash map's partitions, page geometry, range checks, a missing image made erased and
    a file of another size refused untouched; the EEPROM image started on demand and kept
    across runs, and refused in the same way."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "flash.bin")
        for name, size, what in (("flash.bin", 2 << 20, "a flash image"), ("ee.bin", 1024, "an EEPROM image")):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(b"\0" * 100)
            rc, out, err = run(["-scenario=flash", "-no-rt", "-eeprom=ee.bin"], tmp)
            want = "%s: not %s (100 bytes, expected %d); it was left unchanged" % (name, what, size)
            check(rc != 0 and want in err, f"a 100-byte {name} was not refused: {rc} {err}")
            check(open(os.path.join(tmp, name), "rb").read() == b"\0" * 100, f"the refused {name} was changed")
            os.remove(os.path.join(tmp, name))
        rc, out, err = run(["-scenario=flash", "-no-rt", "-eeprom=ee.bin"], tmp)
        check(rc == 0, f"flash exited with {rc}: {err}")
        rc, out2, err = run(["-scenario=flash", "-no-rt", "-eeprom=ee.bin"], tmp)
        check(rc == 0, f"second flash run exited with {rc}: {err}")
        check("eeprom byte 1000 was 0x5a" in out2, "the EEPROM image did not keep a byte: " + out2)
        ee = open(os.path.join(tmp, "ee.bin"), "rb").read()
        check(len(ee) == 1024 and ee[1000] == 0x5a and ee.count(0xff) == 1023, "EEPROM image content")
        lines = transcript(out)
        want = [
            "0 unknown partition: -2",
            "0 partition 0 filesystem at 0x0 size 0x1fc000",
            "0 partition 1 storage at 0x1fc000 size 0x2000",
            "0 partition 2 nvm at 0x1fe000 size 0x2000",
            "0 erase value 0xff, page at 0x1fb123: start 0x1fb000 size 4096 index 507, 512 pages",
            "0 read past the end: -22",
            "0 erase half a page: -22",
            "0 byte at 4096 of the drive: 0xff",
            "0 eeprom init 0, again -114, size 1024",
            "0 eeprom byte 1000 was 0xff; write 0; past the end -22",
        ]
        check_lines("flash", lines, want)
        data = open(path, "rb").read()
        check(len(data) == 2 << 20, "the new flash image is not 2 MiB")
        check(data == b"\xff" * len(data), "the new flash image is not erased")


def test_console_stdio():
    """With -uart_stdinout the console owns standard input and output; the console print and
    the simulator's notices go to standard error."""
    with tempfile.TemporaryDirectory() as tmp:
        rc, out, err = run(["-scenario=echo", "-no-rt", "-uart_stdinout"], tmp, stdin=b"abc\nq")
    check(rc == 0, f"echo exited with {rc}: {err}")
    check(out == "echo ready\nABC\nbye\n", "console output: " + repr(out))
    check("printk goes elsewhere than the console" in err, "console print missing from stderr: " + repr(err))
    check("<inf> demo: so does the log" in err, "log line missing from stderr: " + repr(err))
    check("uart_1 on /dev/pts/" in err, "pseudo-terminal notice missing from stderr")


def read_until(fd, marker, proc):
    """Reads the terminal until `marker`, while the demo computes or writes (run_bound)."""
    data = b""
    bound = run_bound.Bound(proc.pid, "the demo", CPU)
    while marker not in data:
        chunk = b""
        ready, _, _ = select.select([fd], [], [], run_bound.EVERY)
        if ready:
            try:
                chunk = os.read(fd, 1024)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
            check(chunk, f"the terminal was hung up while waiting for {marker!r}; got {data!r}")
            data += chunk
        try:
            bound.check(len(chunk))
        except run_bound.Exceeded as e:
            fail(f"waiting for {marker!r}: {e}; got {data!r}")
    return data


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@contextlib.contextmanager
def echo_on_pty():
    """The echo scenario with a terminal open on its console: (process, terminal) once it is ready; the
    process is killed if a check leaves it running."""
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.Popen([DEMO, "-scenario=echo", "-no-rt"], cwd=tmp, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, bufsize=0)
        try:
            line = proc.stdout.readline().decode()
            check(line.startswith("console on /dev/pts/"), "no pseudo-terminal line: " + line)
            fd = os.open(line.split(" on ", 1)[1].strip(), os.O_RDWR | os.O_NOCTTY)
            try:
                read_until(fd, b"echo ready\n", proc)
                yield proc, fd
            finally:
                os.close(fd)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def ends_with_success(proc, what):
    try:
        run_bound.finish(proc, "the demo", CPU)
    except run_bound.Exceeded as e:
        fail(f"echo did not end {what}: {e}")
    check(proc.returncode == 0, f"echo exited with {proc.returncode} {what}")


def test_console_pty():
    """The console on a new pseudo-terminal, driven by its interrupts; while the simulator waits
    for input with nothing scheduled it blocks instead of spinning."""
    with echo_on_pty() as (proc, fd):
        os.write(fd, b"hi")
        read_until(fd, b"HI", proc)
        before = cpu_seconds(proc.pid)
        time.sleep(1.5)
        used = cpu_seconds(proc.pid) - before
        check(used < 0.3, f"waiting for input used {used:.2f} s of CPU in 1.5 s")
        os.write(fd, b"q")
        read_until(fd, b"bye\n", proc)
        ends_with_success(proc, "after its bye")


def test_console_pty_end():
    """At its end the board lets an attached terminal take the last output: a reader the host runs late
    still gets it (the pseudo-terminal's close would drop it), and one that never reads holds the end only
    briefly."""
    with echo_on_pty() as (proc, fd):
        os.write(fd, b"q")
        time.sleep(0.5)  # long past the board's own end
        read_until(fd, b"bye\n", proc)
        ends_with_success(proc, "for a late reader")
    with echo_on_pty() as (proc, fd):
        os.write(fd, b"q")
        ends_with_success(proc, "beside a terminal that never reads")


def test_options():
    """The option registry: both spellings, repeatable options, defaults, errors and --help."""
    with tempfile.TemporaryDirectory() as tmp:
        rc, out, err = run(["--scenario:options", "-count=5", "--tag=a", "-tag:b", "--flag", "-ratio=0.25",
                            "-no-rt", "-trace-file=trace.bin"], tmp)
        check(rc == 0, f"options exited with {rc}: {err}")
        lines = transcript(out)
        want = [
            "[00:00:00.000,000] <wrn> demo: a warning with 7",
            "0 init order: broken sensor early always clock late",
            "0 sensor ready 1, init again -114, broken found 1 ready 0",
            "0 deferred found 1 ready 0, init 0 ready 1",
            "0 count 5 ratio 0.25 flag 1 tags a,b idle_seconds unset",
            "0 uart 1, uart_1 1, flash 1, entropy 1, eeprom before init 0",
            "0 tracing enabled: 1",
        ]
        check_lines("options", lines, want)
        check(open(os.path.join(tmp, "trace.bin"), "rb").read() == b"\x0a\x02hi", "trace file content")
        check(not os.path.exists(os.path.join(tmp, "eeprom.bin")), "an unused EEPROM left an image file")

        rc, out, err = run(["--help"], tmp)
        check(rc == 0, "--help failed")
        for text in ("-flash=<path>", "-eeprom=<path>", "-uart_stdinout", "-attach_uart", "-rt", "-no-rt",
                     "-stop_at=<time>", "-seed=<value>", "-trace-file=<file_name>", "File name for tracing output.",
                     "-scenario=<name>"):
            check(text in out, f"--help lacks {text!r}")

        for args, message in ((["-count=x"], "invalid value 'x' for option -count"),
                              (["-nosuch"], "unknown option '-nosuch'"),
                              (["-count"], "option -count needs a value"),
                              (["-flag=1"], "option -flag takes no value"),
                              (["scenario"], "unexpected argument 'scenario'")):
            rc, out, err = run(args, tmp)
            check(rc == 1, f"{args} exited with {rc}")
            check(message in err, f"{args}: stderr {err!r} lacks {message!r}")


TESTS = {name[len("test_"):]: fn for name, fn in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    DEMO = os.path.abspath(sys.argv[1])
    name = sys.argv[2]
    if name not in TESTS:
        fail("unknown test " + name)
    TESTS[name]()
    print("PASS " + name)
