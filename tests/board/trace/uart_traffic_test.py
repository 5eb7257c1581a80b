#!/usr/bin/env python3
"""The console UART's traffic in the trace: every byte the console sent is
on the "uart/TX" track, and every key it received on "uart/RX", as slices
named by the bytes, ten bit times (86805 ns at 115200 baud) per byte, each
direction's slices queued one behind the other.  A long line the console
writes in one run is there whole too, in slices that fit in a trace packet.

Usage: uart_traffic_test.py --brasswick EXE --bk-flash EXE
"""
import codecs
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402
from trace_check import check  # noqa: E402

PROGRAM = b'name = input("name? ")\nprint("Hi", name)\nprint(name * 400)\n'
NS_PER_BYTE = 10 * 10**9 // 115200


def slices(tracks, name):
    """(start offset, duration, bytes) of each slice on the track."""
    out = []
    for line in tracks.get(name, []):
        start, duration, text = line.split(" ", 2)
        out.append((int(start), int(duration), codecs.escape_decode(text.encode())[0]))
    return out


def check_queue(track, name):
    check(track, "no slices on " + name)
    end = 0
    for start, duration, data in track:
        check(duration == len(data) * NS_PER_BYTE, "%s: %r lasts %d ns" % (name, data, duration))
        check(start >= end, "%s: a slice starts at +%d before the previous one ends at +%d" % (name, start, end))
        end = start + duration


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        trace = os.path.join(tmp, "trace.pftrace")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        run = bh.run_board(args.brasswick, image, ["--trace-file=" + trace], [(b"name? ", b"Ada\r")], cwd=tmp)
        check(run.exit_code == 0, "the board failed: %s" % run.stderr)
        with open(trace, "rb") as f:
            tracks = bh.trace_tracks(f.read())
    tx = slices(tracks, "uart/TX")
    rx = slices(tracks, "uart/RX")
    check_queue(tx, "uart/TX")
    check_queue(rx, "uart/RX")
    sent = b"".join(data for _, _, data in tx)
    check(sent == run.console, "the TX slices hold %r, the console got %r" % (sent[-200:], run.console[-200:]))
    received = b"".join(data for _, _, data in rx)
    check(received == b"Ada\r", "the RX slices hold %r" % received)
    check(b"Hi Ada" in sent, "the program's answer is not on the TX track")
    check(b"Ada" * 400 + b"\r\n" in sent, "the long line is not whole on the TX track")
    check("uart_1/TX" not in tracks, "the idle board UART has TX slices")
    print("ok")


if __name__ == "__main__":
    main()
