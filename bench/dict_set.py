# Dict and set churn: inserting, looking up, updating and deleting keys of
# int, str and tuple kinds, and set algebra.


def dict_churn(rounds):
    d = {}
    hits = 0
    key = 1
    for i in range(rounds):
        key = (key * 75 + 74) % 65537
        if key in d:
            d[key] += 1
            hits += 1
        else:
            d[key] = 1
        if i % 3 == 0:
            old = (key * 7) % 65537
            if old in d:
                del d[old]
        if len(d) > 5000:
            d.clear()
    return hits, len(d), sum(d.values())


def str_keys(rounds):
    counts = {}
    for i in range(rounds):
        k = "k" + str(i % 61) + "_" + str(i % 7)
        counts[k] = counts.get(k, 0) + 1
    pairs = {}
    for k, v in counts.items():
        pairs[(v, len(k))] = pairs.get((v, len(k)), 0) + 1
    return len(counts), sorted(pairs.items())[:5]


def set_algebra(rounds):
    total = 0
    for r in range(rounds):
        a = set(range(r % 50, 400, 3))
        b = {x * 2 % 401 for x in range(0, 300, 1 + r % 4)}
        total += len(a | b) + len(a & b) * 3 + len(a - b) * 5 + len(a ^ b) * 7
        b.discard(r % 7)
        a.update(b)
        total += len(a)
    return total


print("dict", dict_churn(1200000))
print("strkeys", str_keys(600000))
print("sets", set_algebra(3000))
