#!/usr/bin/env python3
"""A board run with --trace-file writes a Perfetto trace that protoc reads:
the track tree in its order, thread slices, and heap counters that move
while the program allocates; a second identical run writes the same bytes.

Usage: trace_file_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "trace"))
import board_harness as bh  # noqa: E402
from trace_check import check, decode, parse_text, protoc  # noqa: E402

PROGRAM = b"""\
keep = []
for i in range(40):
    keep.append(bytearray(500))
print("kept", len(keep))
"""

# Track descriptors other than threads and the ISR track, in stream order.
EXPECTED_TRACKS = ([1, 3, 0x2A00] + list(range(0x2900, 0x2920)) + [4, 5, 8300, 8301, 8302, 8304, 8305, 8306, 6,
                   0x3102, 0x3100, 0x3101, 7, 0x4008] + list(range(0x4000, 0x4008)) + [0x3000, 0x3001, 0x3002])
VM_HEAP, OUTER_HEAP = 0x3001, 0x3002
UART_TRAFFIC = (8301, 8302, 8305, 8306)


def one(node, key, default=None):
    values = node.get(key)
    return values[0] if values else default


def traced_run(args, tmp, name):
    image = os.path.join(tmp, name + ".bin")
    trace = os.path.join(tmp, name + ".pftrace")
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
    run = bh.run_board(args.brasswick, image, ["--trace-file=" + trace, "-seed=7"], cwd=tmp)
    check(run.exit_code == 0, "the board failed: %s" % run.stderr)
    check(b"kept 40" in run.console, "the program did not run: %r" % run.console)
    with open(trace, "rb") as f:
        return f.read()


def check_trace(data):
    raw = protoc(["--decode_raw"], data)
    check(raw.startswith("1 {"), "decode_raw sees no Trace.packet records")
    packets = parse_text(decode(data))["packet"]
    check(len(packets) == raw.count("\n1 {") + 1, "protoc --decode saw another packet count than --decode_raw")

    first = packets[0]
    check(one(first, "sequence_flags") == "1" and one(one(first, "track_descriptor"), "uuid") == "1",
          "the stream does not start with the process descriptor")
    tracks, threads, names, counters = [], {}, {}, {}
    last_time = 0
    for packet in packets:
        time = int(one(packet, "timestamp", "0"))
        # UART traffic slices queue behind each other, so they may lie ahead
        # of the packets written after them; everything else is in order.
        events = packet.get("track_event", [])
        if not any(int(one(event, "track_uuid", "0")) in UART_TRAFFIC for event in events):
            check(time >= last_time, "timestamps go back from %d to %d" % (last_time, time))
            last_time = time
        for interned in packet.get("interned_data", []):
            for entry in interned.get("event_names", []):
                names[one(entry, "iid")] = one(entry, "name")
        for desc in packet.get("track_descriptor", []):
            uuid = int(one(desc, "uuid"))
            if "thread" in desc:
                threads[uuid] = one(desc, "name")
            elif uuid != 2:
                tracks.append(uuid)
        for event in packet.get("track_event", []):
            uuid = int(one(event, "track_uuid"))
            if one(event, "type") == "TYPE_COUNTER":
                check(uuid in tracks, "a counter on track %#x precedes its descriptor" % uuid)
                counters.setdefault(uuid, []).append(int(one(event, "counter_value")))
            elif one(event, "type") == "TYPE_SLICE_BEGIN" and uuid in threads:
                threads.setdefault(("running", uuid), 0)
                if names.get(one(event, "name_iid")) == "Running":
                    threads[("running", uuid)] += 1
    check(tracks == EXPECTED_TRACKS, "track descriptors out of order: %s" % [hex(t) for t in tracks])

    main = [uuid for uuid, name in threads.items() if name == "main"]
    check(len(main) == 1, "no track of the main thread among %s" % list(threads.values()))
    check(threads.get(("running", main[0]), 0) >= 1, "no Running slice on the main thread's track")

    vm = counters.get(VM_HEAP, [])
    check(len(vm) >= 40, "only %d samples of the collected heap" % len(vm))
    check(max(vm) - vm[0] >= 40 * 500, "the collected heap's counter did not grow with the program (%d to %d)" %
          (vm[0], max(vm)))
    check(len(set(counters.get(OUTER_HEAP, []))) >= 2, "the port heap's counter never moved")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="board-trace-") as tmp:
        first = traced_run(args, tmp, "first")
        check_trace(first)
        second = traced_run(args, tmp, "second")
        check(first == second, "two identical runs wrote different traces (%d and %d bytes)" %
              (len(first), len(second)))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
