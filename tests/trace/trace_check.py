"""Helpers of the trace-file tests: failing with a message, and reading a
trace with protoc (raw, and with the board's schema into nested dicts)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import run_bound  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROTO_DIR = os.path.join(ROOT, "ports", "zephyr-bk", "zephyr", "subsys", "tracing", "perfetto")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def protoc(args, data):
    proc = run_bound.run(["protoc"] + args, "protoc", 300, input=data)
    check(proc.returncode == 0, "protoc %s: %s" % (" ".join(args), proc.stderr.decode(errors="replace")))
    return proc.stdout.decode(errors="replace")


def decode(data):
    """The trace as protoc --decode prints it with the board's schema."""
    return protoc(["-I", PROTO_DIR, "--decode=perfetto.protos.Trace", "perfetto.proto"], data)


def parse_text(text):
    """protoc's text format as nested dicts of lists (strings unquoted)."""
    root = {}
    stack = [root]
    for line in text.splitlines():
        line = line.strip()
        if line.endswith("{"):
            node = {}
            stack[-1].setdefault(line[:-1].strip(), []).append(node)
            stack.append(node)
        elif line == "}":
            stack.pop()
        elif line:
            key, value = line.split(":", 1)
            value = value.strip()
            stack[-1].setdefault(key, []).append(value[1:-1] if value.startswith('"') else value)
    return root
