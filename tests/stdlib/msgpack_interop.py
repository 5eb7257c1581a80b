#!/usr/bin/env python3
"""msgpack against the host's Python msgpack package, both ways.

1. The core runner packs a table of values; msgpack.unpackb must give back
   the same values (floats are written in single precision, so the table's
   floats are exact there).
2. msgpack.packb packs the same values (doubles for floats); the core
   runner unpacks each and packs it again, and msgpack.unpackb of that must
   equal the value once more.

Usage: msgpack_interop.py BK_CORE   (run by a Python that has msgpack)
"""
import subprocess
import sys
import tempfile

import msgpack

VALUES_SOURCE = r'''
VALUES = [
    0, 1, 127, 128, 255, 256, 65535, 65536, 2 ** 32 - 1, 2 ** 32, 2 ** 63 - 1, 2 ** 64 - 1,
    -1, -32, -33, -128, -129, -32768, -32769, -2 ** 31, -2 ** 31 - 1, -2 ** 63,
    None, True, False, 1.5, -0.25, 1e10 * 0 + 65536.0,
    "", "a", "\xe9t\xe9", "x" * 31, "x" * 32, "y" * 255, "y" * 256, "z" * 65535, "z\u20ac" * 30000,
    b"", b"\x00\xff", bytes(255), bytes(256), bytes(range(256)) * 300,
    [], [1, [2, [3, []]]], list(range(15)), list(range(16)), list(range(70000)),
    {}, {"a": 1}, {str(i): i for i in range(15)}, {str(i): [i] for i in range(16)}, {1: "int key", -5: None},
    {"nested": {"deeper": {"list": [1, 2, {"x": b"y"}]}}},
]
EXT = [(0, b"a"), (5, b"ab"), (127, b"abcd"), (1, b"12345678"), (2, bytes(16)), (3, b"abc"), (4, bytes(256)),
       (6, bytes(70000)), (7, b"")]
'''

PACK_PROGRAM = VALUES_SOURCE + r'''
import io
import msgpack
for v in VALUES:
    s = io.BytesIO()
    msgpack.pack(v, s)
    print(s.getvalue().hex())
for code, data in EXT:
    s = io.BytesIO()
    msgpack.pack(msgpack.ExtType(code, data), s)
    print(s.getvalue().hex())
'''

UNPACK_PROGRAM = r'''
import io
import msgpack
import sys
for line in sys.stdin:
    s = io.BytesIO(bytes.fromhex(line.strip()))
    v = msgpack.unpack(s)
    out = io.BytesIO()
    msgpack.pack(v, out)
    print(out.getvalue().hex())
'''


def run_core(runner, program, stdin_text=""):
    with tempfile.TemporaryDirectory() as tmp:
        path = tmp + "/prog.py"
        with open(path, "w") as f:
            f.write(program)
        proc = subprocess.run([runner, "--heap", "16M", path], input=stdin_text.encode(), capture_output=True,
                              timeout=120)
    if proc.returncode != 0:
        sys.exit("the core runner failed:\n" + proc.stdout.decode() + proc.stderr.decode())
    return proc.stdout.decode().split()


def main():
    runner = sys.argv[1]
    scope = {}
    exec(VALUES_SOURCE, scope)
    values = scope["VALUES"] + [msgpack.ExtType(code, data) for code, data in scope["EXT"]]
    failures = 0

    ours = run_core(runner, PACK_PROGRAM)
    for value, text in zip(values, ours):
        got = msgpack.unpackb(bytes.fromhex(text), raw=False, strict_map_key=False)
        if got != value:
            failures += 1
            print("packed here, unpacked by msgpack: %r... became %r..." % (repr(value)[:60], repr(got)[:60]))
    if len(ours) != len(values):
        failures += 1
        print("the core runner packed %d values of %d" % (len(ours), len(values)))

    theirs = "".join(msgpack.packb(v, use_bin_type=True).hex() + "\n" for v in values)
    back = run_core(runner, UNPACK_PROGRAM, theirs)
    for value, text in zip(values, back):
        got = msgpack.unpackb(bytes.fromhex(text), raw=False, strict_map_key=False)
        if got != value:
            failures += 1
            print("packed by msgpack, unpacked here: %r... became %r..." % (repr(value)[:60], repr(got)[:60]))
    if len(back) != len(values):
        failures += 1
        print("the core runner unpacked %d values of %d" % (len(back), len(values)))
    print("%d values, %d failures" % (len(values), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
