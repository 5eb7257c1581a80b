# A collection keeps everything reachable from a structure far deeper than
# the collector's mark stack, each level holding several objects; blocks
# allocated after it show whether anything was freed too early.
import gc

x = None
for i in range(1000):
    x = [x, [i, i + 1], {i: str(i)}, (i,)]
gc.collect()
junk = [[j] * 3 for j in range(5000)]
total = 0
n = 0
while x is not None:
    x, pair, d, t = x
    total += pair[0] + pair[1] + int(d[t[0]])
    n += 1
print(n, total, len(junk))

# A wide list of one-block objects (two-item tuples) whose children are
# larger, and a long chain of one-block objects: each is traced as it is
# found, its own children going onto the mark stack.
wide = [(i, [i] * 9) for i in range(4000)]
chain = None
for i in range(2000):
    chain = (chain, (i,))
gc.collect()
# Enough junk to reuse what a too early free would have freed, with room to
# spare: a stale word on the machine stack may keep some garbage.
junk = [[j] * 5 for j in range(4000)]
total = sum(t[0] + sum(t[1]) for t in wide)
n = 0
while chain is not None:
    chain, leaf = chain
    total += leaf[0]
    n += 1
print(n, total, len(junk))
