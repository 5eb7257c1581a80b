# Set algebra with every kind of operand: sets, frozensets, a subclass with
# its own __iter__, lists, generators, the set itself, and elements whose
# __eq__ changes the set being read.  Hook calls are counted.


class Sub(set):
    def __iter__(self):
        print("Sub.__iter__")
        return iter([-1, -2])


class Key:
    eqs = 0
    hashes = 0
    victim = None

    def __init__(self, v):
        self.v = v

    def __hash__(self):
        Key.hashes += 1
        return self.v % 5

    def __eq__(self, other):
        Key.eqs += 1
        victim = Key.victim
        if victim is not None and len(victim) < 40:
            Key.victim = None
            victim.add(100 + len(victim))
            Key.victim = victim
        return isinstance(other, Key) and self.v == other.v

    def __repr__(self):
        return "K%d" % self.v


def show(s):
    return sorted(s, key=repr)


a = set(range(0, 30, 2))
for other in (set(range(0, 30, 3)), frozenset(range(5, 12)), Sub([1, 2, 4, 8]), [3, 4, 5, 6], (x for x in range(8))):
    print(show(a | set(other)), show(a & set(other)))
    for name in ("union", "intersection", "difference", "symmetric_difference", "issubset", "isdisjoint"):
        r = getattr(a, name)(other if not hasattr(other, "send") else list(other))
        print(name, r if isinstance(r, bool) else show(r))
    for name in ("update", "intersection_update", "difference_update", "symmetric_difference_update"):
        b = set(a)
        getattr(b, name)(other if not hasattr(other, "send") else [1, 2, 3])
        print(name, show(b))
b = set(a)
b.update(b)
b ^= frozenset([0, 1])
b.symmetric_difference_update(b)
print(show(b), show(a.intersection(a)), show(a - a))
keys = [Key(i) for i in range(12)]
s = set(keys[:8])
t = set(keys[4:])
print(show(s | t), show(s & t), show(s - t), show(s ^ t), Key.eqs, Key.hashes)
Key.victim = t
print(show(s & t), show(s.union(t)), Key.eqs, Key.hashes)
u = set(keys[2:10])
u.update(t)
print(show(u), len(t), Key.eqs, Key.hashes)
print([list(x) for x in (set(), frozenset(), set("ab") & set("bc"))], sorted({3, 1} | frozenset({2})))
