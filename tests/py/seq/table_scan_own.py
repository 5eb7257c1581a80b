# Long probe runs in large tables: int keys that share start slots, interned
# string keys, removals that leave deleted slots, and growth.  The slot order
# and every membership answer must stay as they are.


def churn(keys, drop):
    d = {}
    s = set()
    for i, k in enumerate(keys):
        d[k] = i
        s.add(k)
        if i % drop == 0:
            old = keys[i // 2]
            d.pop(old, None)
            s.discard(old)
    return d, s


for size in (97, 127, 521):
    keys = [size * i + (i % 3) for i in range(300)] + [-size * i for i in range(1, 60)]
    d, s = churn(keys, 7)
    probe = range(-size * 3, size * 310, size // 2)
    print(size, len(d), len(s), list(d)[:12], list(s)[-12:])
    print(sum(1 for k in probe if k in d), sum(1 for k in probe if k in s), sum(d.get(k, 0) for k in keys))
names = ["n%d" % (i * 37 % 101) for i in range(180)]
interned = {}
for i, n in enumerate(names):
    interned[n] = i
for n in names[::3]:
    del interned[n]
print(len(interned), list(interned)[:10], [interned.get(n, -1) for n in names[:20]])
literal = {"alpha": 1, "beta": 2, "gamma": 3, "delta": 4, "epsilon": 5, "zeta": 6, "eta": 7, "theta": 8, "iota": 9}
print(list(literal), [literal.get(k) for k in ("eta", "iota", "kappa", "alpha")], "kappa" in literal)
mixed = set(range(0, 400, 4)) | {"a", "b", (1, 2), 2.5, 2**40}
print(len(mixed), [x in mixed for x in (8, 9, "a", "c", (1, 2), 2.5, 2**40, 2**41)])
