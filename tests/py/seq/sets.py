# set and frozenset: what both this system and CPython do.  Sets are shown
# sorted: slot order is this system's own.
s = {3, 1, 2}
s.add(4)
s.discard(9)
s.remove(1)
print(sorted(s), len(s), 3 in s, 9 in s)
try:
    s.remove(9)
except KeyError as e:
    print("KeyError", e.args)
s.update([5], (6, 2))
print(sorted(s))
s.difference_update([5], [6])
s.symmetric_difference_update([4, 7])
print(sorted(s))
s.intersection_update([2, 3, 8])
print(sorted(s))
print(set(), frozenset(), {1}, frozenset({1}))
print(sorted({1, 2} | {3}), sorted({1, 2} & {2, 3}), sorted({1, 2} - {2}), sorted({1, 2} ^ {2, 3}))
print({1, 2} == frozenset({2, 1}), frozenset({1, 2}) == {1, 2}, {1} == [1], {1} != {2})
print({1} < {1}, {1} <= {1}, {1} < {1, 2}, {1, 2} > {1}, {3} < {1, 2}, {1} >= {1, 2})
print({1, 2}.issubset([1, 2, 3]), {1, 2}.issuperset((1,)), {1}.isdisjoint([2]), {1}.isdisjoint([1]))
print(sorted({1}.union([2])), sorted({1, 2}.intersection([2, 9])), sorted({1, 2}.difference([1], [2])))
print(sorted({1, 2}.symmetric_difference([2, 3])))
f = frozenset({1, 2})
print(type(f | {3}).__name__, type(f.copy()).__name__)
g = f
f |= {3}
print(sorted(f), sorted(g), f is g)
t = {1, 2}
u = t
t |= {3}
t &= {2, 3}
t -= {3}
print(t, t is u)
print(hash(frozenset({1, 2})) == hash(frozenset({2, 1})))
for bad in (lambda: {1} | [2], lambda: hash({1}), lambda: [1] in {1}, lambda: {1} < [1], lambda: set().pop()):
    try:
        bad()
    except (TypeError, KeyError) as e:
        print(type(e).__name__)
s = {1, 2, 3}
s.difference_update(s)
print(s)
s = {1, 2}
s.intersection_update(s)
print(sorted(s), s.difference(s), sorted(s.intersection(s)))
print(sorted({x * 2 for x in range(4)}), frozenset({1}) in {frozenset({1})})
