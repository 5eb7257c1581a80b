#!/usr/bin/env python3
"""Checks the trace files of the simulated board with protoc, their
determinism, the input-trace tool and a run without tracing.

Usage: test_trace_files.py BK_TRACE_TESTS SOURCE_DIR TEST
The test binary boots the platform and runs GoogleTest cases on it; its
-trace-file option names the trace it writes.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import run_bound  # noqa: E402

from trace_check import check, decode, protoc

TESTS = SOURCE = None

TOOL_DESCRIPTION = """\
# time  what    level
0       pin 5   low
2ms     pin 5   high
2ms     pin 6   1
5ms     pin 5   0
0       adc 1   -200
10ms    adc 1   1650
15ms    capture
"""


def run_tests(args, cwd, gtest_filter="*"):
    proc = run_bound.run([TESTS, "--gtest_filter=" + gtest_filter] + args, "the trace tests", 300, cwd=cwd)
    out = proc.stdout.decode(errors="replace")
    check(proc.returncode == 0, "bk-trace-tests %s failed:\n%s%s" % (args, out, proc.stderr.decode(errors="replace")))
    return out


def write_trace(tmp, name, gtest_filter="*"):
    path = os.path.join(tmp, name)
    run_tests(["-trace-file=" + path], tmp, gtest_filter)
    with open(path, "rb") as f:
        return f.read()


def test_protoc():
    """Every packet a run writes decodes, raw and with the schema."""
    with tempfile.TemporaryDirectory() as tmp:
        data = write_trace(tmp, "run.pftrace")
    check(len(data) > 1000, "the trace is nearly empty")
    raw = protoc(["--decode_raw"], data)
    check(raw.startswith("1 {"), "decode_raw does not see Trace.packet records")
    text = decode(data)
    for expected in ['process_name: "Zephyr"', 'name: "gpio_emul.31"', 'name: "dac.7"', 'name: "Running"',
                     'name: "worker"', "type: TYPE_SLICE_BEGIN", "type: TYPE_COUNTER", "type: TYPE_INSTANT",
                     "sequence_flags: 1", "unit: UNIT_COUNT"]:
        check(expected in text, "decoded trace lacks %s" % expected)
    check(text.count("packet {") == raw.count("\n1 {") + 1, "protoc saw a different number of packets")


def test_determinism():
    """Two identical runs write identical bytes."""
    with tempfile.TemporaryDirectory() as tmp:
        first = write_trace(tmp, "a.pftrace")
        second = write_trace(tmp, "b.pftrace")
    check(first == second, "two identical runs wrote different traces (%d and %d bytes)" % (len(first), len(second)))


def test_tool():
    """The tool's trace decodes and replays as described."""
    tool = os.path.join(SOURCE, "tools", "inputtrace.py")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "input.pftrace")
        proc = subprocess.run([sys.executable, tool, "-", path], input=TOOL_DESCRIPTION.encode(),
                              capture_output=True)
        check(proc.returncode == 0, "inputtrace: " + proc.stderr.decode())
        with open(path, "rb") as f:
            text = decode(f.read())
        for expected in ['name: "gpio_emul.05"', 'name: "adc.1"', 'name: "display_capture"',
                         "counter_value: -200", "timestamp: 15000000"]:
            check(expected in text, "the tool's trace lacks %s" % expected)
        out = run_tests(["-input-trace=" + path], tmp, "ToolTrace.*")
        check("[  PASSED  ] 1 test" in out, "the replay test did not run:\n" + out)
        for line, error in [("2ms pin 40 1", "pin number 40 is not 0 to 31"),
                            ("2ms adc 4 100", "adc number 4 is not 0 to 3"),
                            ("2h pin 1 1", "bad time '2h'"),
                            ("1s pin 1 on", "pin level 'on' is not 0, 1, low or high"),
                            ("1s adc 1 1.5", "analog level '1.5' is not a whole number of millivolts"),
                            ("1s pin 1", "expected TIME pin N LEVEL")]:
            bad = subprocess.run([sys.executable, tool, "-", path], input=("# ok\n" + line + "\n").encode(),
                                 capture_output=True)
            check(bad.returncode == 1 and ("line 2: " + error).encode() in bad.stderr,
                  "%r is not reported as %r: %r" % (line, error, bad.stderr))


def test_tracing_off():
    """Without a trace file nothing is written and the writer stays off."""
    with tempfile.TemporaryDirectory() as tmp:
        out = run_tests(["-trace-file="], tmp, "TracingOff.*:PerfettoWriter.InterningGivesStableIids")
        check("[  PASSED  ] 2 tests" in out, "the tracing-off test did not run:\n" + out)
        check(os.listdir(tmp) == [], "a run without tracing wrote %s" % os.listdir(tmp))


def test_help():
    """The options of this subsystem are on the command line."""
    with tempfile.TemporaryDirectory() as tmp:
        proc = run_bound.run([TESTS, "--help"], "the trace tests' help", 300, cwd=tmp)
        text = proc.stdout.decode() + proc.stderr.decode()
        for expected in ["-input-trace=<file>", "Perfetto trace file to replay input values.",
                         "-adc-resolution=<bits>", "-trace-file=<file_name>"]:
            check(expected in text, "--help lacks %s" % expected)
        out = run_tests(["-adc-resolution=12"], tmp, "AdcOption.*")
        check("[  PASSED  ] 1 test" in out, "the option test did not run:\n" + out)


def main():
    global TESTS, SOURCE
    TESTS, SOURCE, test = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    globals()["test_" + test]()
    print("ok: " + test)


if __name__ == "__main__":
    main()
