# JSON round trips: records written with dumps (both separator styles) and
# read back with loads, with nesting, escapes and long integers.


def make_records(count):
    records = []
    for i in range(count):
        records.append({
            "id": i,
            "name": "item-%d \"quoted\" \\ tab\t" % i,
            "tags": ["t%d" % (i % 7), "u%d" % (i % 11), None, i % 2 == 0],
            "size": i * 7919 % 100003,
            "big": 2 ** 40 + i,
            "child": {"depth": [i, [i + 1, [i + 2]]], "ok": True},
        })
    return records


def checksum(value):
    # Order-independent fold of everything the value holds.
    if isinstance(value, dict):
        return sum(len(k) + checksum(v) for k, v in value.items())
    if isinstance(value, list):
        return sum(checksum(v) for v in value) + len(value)
    if isinstance(value, str):
        return len(value)
    if value is None or value is True or value is False:
        return 1
    return value % 1000003


def main():
    import json
    records = make_records(400)
    total = 0
    for round_ in range(100):
        text = json.dumps(records)
        back = json.loads(text)
        compact = json.dumps(back, separators=(",", ":"))
        total += len(text) + len(compact) + checksum(json.loads(compact))
    print(total)


main()
