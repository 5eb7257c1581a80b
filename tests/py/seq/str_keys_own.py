# Maps and sets keyed by str objects made at run time, whose hashes crowd a
# few start slots: lookups of equal texts made apart, interned strings next
# to str objects of the same text, str subclasses with hooks, removals.


class S(str):
    eqs = 0

    def __eq__(self, other):
        S.eqs += 1
        return str(self) == str(other)

    def __hash__(self):
        return hash(str(self))


def made(i):
    return "k" + str(i % 61) + "_" + str(i % 7)


d = {}
s = set()
for i in range(900):
    k = made(i)
    d[k] = d.get(k, 0) + 1
    s.add(k)
    if i % 5 == 0:
        d.pop(made(i * 3), None)
        s.discard(made(i * 3))
print(len(d), len(s), list(d)[:6], sum(d.values()))
print([made(i) in d for i in range(0, 400, 37)], [made(i) in s for i in range(0, 400, 41)])
print(d.get("k1_1"), "k1_1" in d, "k1_1" in s, d.get("k60_6"), d.get("nope"), "k99_9" in s)
d[S("k2_2")] = "sub"
s.add(S("k5_5"))
print(d["k2_2"], S("k3_3") in d, S("k2_2") in d, S.eqs, len(d), len(s))
mixed = {made(i): i for i in range(50)}
mixed.update({"alpha": 1, "k1_1": "interned", 7: "seven"})
print(len(mixed), mixed["k1_1"], mixed[made(1)], [k for k in mixed if not isinstance(k, str)])
