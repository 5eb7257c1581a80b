# Allocation while many small objects stay live: ten thousand one-element
# sets are kept, then sets, dicts and lists of a few dozen entries are made
# and dropped again and again.

keep = [set([i]) for i in range(10000)]
src = list(range(50))
pairs = [(i, i * 3) for i in range(50)]


def make_sets(rounds):
    total = 0
    for i in range(rounds):
        n = set(src)
        total += len(n)
    return total


def make_dicts(rounds):
    total = 0
    for i in range(rounds):
        d = dict(pairs)
        total += d[i % 50]
    return total


def make_lists(rounds):
    total = 0
    for i in range(rounds):
        row = [0] * 60
        row[i % 60] = i
        total += len(row) + row[i % 60] % 7
    return total


print("sets", make_sets(60000))
print("dicts", make_dicts(60000))
print("lists", make_lists(60000))
print("kept", len(keep), sum(len(s) for s in keep))
