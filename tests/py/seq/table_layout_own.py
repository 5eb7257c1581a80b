# Where dict and set entries land (their iteration order) through growth,
# removal and reuse of deleted slots, with keys of every kind mixed: small
# ints, interned and built strings, bytes, floats, long ints, and objects whose
# __hash__ and __eq__ count their calls.  The order and the call counts are
# this system's own.

calls = {"hash": 0, "eq": 0}


class Key:
    def __init__(self, n, h):
        self.n = n
        self.h = h

    def __hash__(self):
        calls["hash"] += 1
        return self.h

    def __eq__(self, other):
        calls["eq"] += 1
        return isinstance(other, Key) and self.n == other.n

    def __repr__(self):
        return "K%d" % self.n


def built(i):
    return "s" + str(i) * 3


def keys_for(round_no):
    ks = []
    for i in range(40):
        kind = (i + round_no) % 6
        if kind == 0:
            ks.append(i * 7 - 50)
        elif kind == 1:
            ks.append(built(i))
        elif kind == 2:
            ks.append(("t" + str(i)).encode() if i % 2 else 2**40 + i)
        elif kind == 3:
            ks.append(i + 0.5)
        elif kind == 4:
            ks.append(Key(i, i % 5))
        else:
            ks.append(["name", "len", "append", "x", "y", "key"][i % 6] + ("" if i < 6 else str(i)))
    return ks


for round_no in range(3):
    ks = keys_for(round_no)
    d = {}
    for i, k in enumerate(ks):
        d[k] = i
        if i % 4 == 3:
            del d[ks[i - 2]]
    for k in ks[::5]:
        d[k] = -1
    print(round_no, list(d.items()))
    # Set lookups always hash (dict lookups may find a key through the cache
    # of recent slots, which depends on addresses), so their calls are
    # counted.
    calls["hash"] = calls["eq"] = 0
    s = set()
    for i, k in enumerate(ks):
        s.add(k)
        if i % 4 == 3:
            s.discard(ks[i - 2])
    for k in ks[::5]:
        s.add(k)
    print(round_no, list(s))
    print(round_no, "hash", calls["hash"], "eq", calls["eq"])

# Small ints alone, grown one at a time and after removals.
d = {}
for i in range(0, 300, 7):
    d[i * 13 % 101] = i
    if i % 3 == 0:
        d.pop((i * 5) % 101, None)
print(list(d))
s = set(range(100, 0, -3)) | {x * 31 % 97 for x in range(60)}
s -= set(range(0, 100, 4))
print(list(s))
print(list(set(["a", "b", "c", "len", "name", "append"] * 3)))
print(list({"k%d" % i: i for i in range(30)}))
