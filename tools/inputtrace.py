#!/usr/bin/env python3
"""Writes an input trace for the simulated board (its -input-trace option)
from a small text description, one event per line:

    # time    what     level
    0         pin 5    high      # pin levels: 0/1 or low/high
    2ms       pin 5    0
    1.5s      adc 1    1650      # analog inputs in millivolts
    3s        capture            # a display-capture moment

Times take a unit: ns, us, ms or s (a bare number is microseconds).  Pins
are 0 to 31, ADC channels 0 to 3.  The output is a Perfetto trace: one track
descriptor per pin, channel or capture track ("gpio_emul.05", "adc.1",
"display_capture"), then the counter and instant events in time order.

Usage: inputtrace.py DESCRIPTION OUTPUT   (DESCRIPTION - reads standard input)
"""
import re
import sys

UNITS = {"ns": 1, "us": 1000, "ms": 1000000, "s": 1000000000, "": 1000}
LEVELS = {"0": 0, "1": 1, "low": 0, "high": 1}
TARGETS = {"pin": (32, "gpio_emul.%02u"), "adc": (4, "adc.%u")}
TYPE_INSTANT, TYPE_COUNTER = 3, 4


class DescriptionError(Exception):
    pass


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3) + varint(value)


def field_bytes(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


def packet(body):
    """One record of the Trace message (field 1, length-delimited)."""
    return field_bytes(1, body)


def track_descriptor(uuid, name):
    return packet(field_bytes(60, field_varint(1, uuid) + field_bytes(2, name.encode())))


def track_event(ts_ns, uuid, kind, value=None):
    event = field_varint(9, kind) + field_varint(11, uuid)
    if value is not None:
        event += field_varint(30, value)
    return packet(field_varint(8, ts_ns) + field_varint(10, 1) + field_bytes(11, event))


def parse_time(text):
    match = re.fullmatch(r"(\d+(?:\.\d+)?)(ns|us|ms|s|)", text)
    if not match:
        raise DescriptionError("bad time %r (a number with ns, us, ms or s)" % text)
    number, unit = match.groups()
    ns = round(float(number) * UNITS[unit]) if "." in number else int(number) * UNITS[unit]
    return ns


def parse_line(words):
    """(time in ns, track name, counter value or None for an instant)."""
    ts = parse_time(words[0])
    if words[1:] == ["capture"]:
        return ts, "display_capture", None
    if len(words) != 4 or words[1] not in TARGETS:
        raise DescriptionError("expected TIME pin N LEVEL, TIME adc N MILLIVOLTS or TIME capture")
    count, name = TARGETS[words[1]]
    if not words[2].isdigit() or int(words[2]) >= count:
        raise DescriptionError("%s number %s is not 0 to %d" % (words[1], words[2], count - 1))
    if words[1] == "pin":
        if words[3].lower() not in LEVELS:
            raise DescriptionError("pin level %r is not 0, 1, low or high" % words[3])
        value = LEVELS[words[3].lower()]
    else:
        if not re.fullmatch(r"-?\d+", words[3]):
            raise DescriptionError("analog level %r is not a whole number of millivolts" % words[3])
        value = int(words[3])
    return ts, name % int(words[2]), value


def build(text):
    events = []
    for number, line in enumerate(text.splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        try:
            events.append(parse_line(words))
        except DescriptionError as error:
            raise DescriptionError("line %d: %s" % (number, error)) from None
    uuids = {}
    out = bytearray()
    for _, name, _ in events:
        if name not in uuids:
            uuids[name] = len(uuids) + 1
            out += track_descriptor(uuids[name], name)
    for ts, name, value in sorted(events, key=lambda event: event[0]):
        kind = TYPE_INSTANT if value is None else TYPE_COUNTER
        out += track_event(ts, uuids[name], kind, value)
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        text = sys.stdin.read() if argv[1] == "-" else open(argv[1], encoding="utf-8").read()
        data = build(text)
        with open(argv[2], "wb") as out:
            out.write(data)
    except (OSError, UnicodeDecodeError) as error:
        sys.stderr.write("inputtrace: %s\n" % error)
        return 1
    except DescriptionError as error:
        sys.stderr.write("inputtrace: %s: %s\n" % (argv[1], error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
