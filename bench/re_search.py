# Regular-expression searches over generated log lines: match, search with
# groups, sub and split with patterns that never match empty text.
import re

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]


def make_lines(count):
    lines = []
    for i in range(count):
        w = WORDS[i % len(WORDS)]
        lines.append("%s %d user%d@host%d.example.com level=%s code=%d, path=/a/%s/%d"
                     % (w, i, i % 97, i % 13, ["info", "warn", "error"][i % 3], i * 31 % 1000, w, i % 50))
    return lines


def main():
    lines = make_lines(2000)
    email = re.compile("(\\w+)@(\\w+)\\.example\\.com")
    level = re.compile("level=(warn|error) code=(\\d+)")
    start = re.compile("[a-h]\\w+ \\d+")
    comma = re.compile(", *")
    total = 0
    for round_ in range(24):
        for line in lines:
            m = email.search(line)
            total += len(m.group(1)) + len(m.group(2))
            m = level.search(line)
            if m:
                total += int(m.group(2)) + m.start(1)
            if start.match(line):
                total += 1
            total += len(comma.split(line))
            total += len(re.sub("\\d+", "#", line))
    print(total)


main()
