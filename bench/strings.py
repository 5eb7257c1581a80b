# String building, splitting, joining and searching.

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
         "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"]


def build_lines(count):
    # Lines built by concatenation, join, %-format and str.format in turn.
    lines = []
    for i in range(count):
        w = WORDS[i % len(WORDS)]
        kind = i & 3
        if kind == 0:
            line = w + ":" + str(i) + ":" + w.upper()
        elif kind == 1:
            line = ":".join([w, str(i * 7), w[1:] + w[0]])
        elif kind == 2:
            line = "%s:%d:%s" % (w, i, w[0].upper() + w[1:])
        else:
            line = "{}:{}:{}".format(w, i % 1000, w.replace("a", "4"))
        lines.append(line)
    return lines


def digest(lines):
    # Splits every line back and folds its pieces into a checksum.
    text = "\n".join(lines)
    total = 0
    for line in text.split("\n"):
        name, number, tail = line.split(":")
        total = (total * 31 + len(name) + int(number) + len(tail)) & 0xFFFFFF
        if tail.startswith(name[:2]) or tail.endswith("A"):
            total ^= 0x5A5A
        total += tail.find("o") + line.count("a")
    return total, len(text)


def rebuild(count):
    # Grows short lines piece by piece, joins them into one text, then
    # strips, splits on spaces and joins again.
    lines = []
    s = ""
    for i in range(count):
        s += WORDS[(i * 7) % len(WORDS)][: 1 + i % 5] + " "
        if len(s) > 70:
            lines.append(s)
            s = ""
    lines.append(s)
    parts = "".join(lines).strip().split(" ")
    joined = "-".join(p.lower() for p in parts if "a" in p or "e" in p)
    return len(parts), len(joined), joined[-20:]


total = 0
size = 0
for round_index in range(20):
    lines = build_lines(20000)
    checksum, length = digest(lines)
    total = (total + checksum) & 0xFFFFFFF
    size += length
print("strings", total, size)
print("rebuild", rebuild(200000))
