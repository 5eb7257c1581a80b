#!/usr/bin/env python3
"""getpass on the core runner's console input: what is typed is never echoed,
backspace and delete take back a byte, carriage return ends the line (a line
feed does not), Ctrl-D and Ctrl-C, the prompt on a stream.

usage: console_test.py RUNNER
"""
import subprocess
import sys

TIMEOUT = 60

# (name, program, typed bytes, expected output, expected status)
CASES = [
    ("typed bytes with a backspace give the edited line, nothing echoed",
     "import getpass\nprint(repr(getpass.getpass()))\n",
     b"ab\x08c\r", "Password: \r\n'ac'\n", 0),
    ("delete takes back a byte; a line feed and other control bytes are ignored",
     "import getpass\nprint(repr(getpass.getpass('pin? ')))\n",
     b"x\ny\x7f\x7f\x7fz\x01\x1b9\r", "pin? \r\n'z9'\n", 0),
    ("the line ends at the carriage return; the rest stays in the input",
     "import getpass, sys\nprint(repr(getpass.getpass('')), repr(sys.stdin.read()))\n",
     b"one\rtwo", "\r\n'one' 'two'\n", 0),
    ("Ctrl-D before anything is typed raises EOFError",
     "import getpass\ntry:\n    getpass.getpass()\nexcept EOFError:\n    print('EOFError')\n",
     b"\x04", "Password: EOFError\n", 0),
    ("Ctrl-D after typing is ignored",
     "import getpass\nprint(repr(getpass.getpass()))\n",
     b"a\x04b\r", "Password: \r\n'ab'\n", 0),
    ("Ctrl-C raises KeyboardInterrupt",
     "import getpass\ntry:\n    getpass.getpass()\nexcept KeyboardInterrupt:\n    print('KeyboardInterrupt')\n",
     b"se\x03cret\r", "Password: KeyboardInterrupt\n", 0),
    ("a prompt given to a stream goes there; the line end to the console",
     "import getpass, sys\nprint(repr(getpass.getpass(stream=sys.stderr, prompt='key: ')))\n",
     b"k\r", "\r\n'k'\n", 0),
    ("a prompt that is no str and a stream that cannot be written are refused",
     "import getpass, sys\nfor kw in ({'prompt': 5}, {'stream': 5}):\n"
     "    try:\n        getpass.getpass(**kw)\n    except Exception as e:\n        print(type(e).__name__, e)\n",
     b"", "TypeError can't convert 'int' object to str implicitly\n"
          "OSError stream operation not supported\n", 0),
]


def main():
    runner = sys.argv[1]
    failed = 0
    for name, program, typed, expected, expected_rc in CASES:
        proc = subprocess.run([runner, "-c", program], input=typed, capture_output=True, timeout=TIMEOUT)
        out = proc.stdout.decode("utf-8", "replace")
        if (out, proc.returncode) != (expected, expected_rc):
            failed += 1
            print("FAIL %s:\n  expected %r (status %d)\n  got      %r (status %d)\n  stderr: %r"
                  % (name, expected, expected_rc, out, proc.returncode, proc.stderr))
        elif "stream=sys.stderr" in program and proc.stderr != b"key: ":
            failed += 1
            print("FAIL %s: standard error holds %r" % (name, proc.stderr))
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
