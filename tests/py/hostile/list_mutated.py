# User __eq__ and __lt__ that change the list being searched or sorted.
class E:
    def __init__(self, target, result=False):
        self.target = target
        self.result = result
    def __eq__(self, other):
        self.target.clear()
        return self.result
    def __repr__(self):
        return 'E'

def run(name, fn):
    try:
        print(name, fn())
    except Exception as e:
        print(name, type(e).__name__)

def fresh():
    return [1, 2, 3, 4]

l = fresh(); run('count', lambda: l.count(E(l)))
l = fresh(); run('index', lambda: l.index(E(l)))
l = fresh(); run('index found', lambda: l.index(E(l, True)))
l = fresh(); run('remove', lambda: (l.remove(E(l)), l))
l = fresh(); run('remove found', lambda: (l.remove(E(l, True)), l))
l = fresh(); run('in', lambda: E(l) in l)
l = fresh(); run('eq', lambda: l == [E(l), 2, 3, 4])
l = fresh(); m = [E(l), 2, 3, 4]; run('eq other', lambda: m == l)
l = fresh(); run('lt', lambda: l < [1, E(l), 3])

class Refill:
    def __init__(self, v, target):
        self.v = v
        self.target = target
    def __lt__(self, other):
        self.target.clear()
        self.target.extend([Refill(-1, self.target)] * 3)
        return self.v < other.v
    def __repr__(self):
        return 'R%d' % self.v

l = []
l.extend(Refill(v, l) for v in (3, 1, 2, 5, 4))
run('sort refill', lambda: l.sort())
print(sorted(r.v for r in l))

class Append:
    def __init__(self, v, target):
        self.v = v
        self.target = target
    def __lt__(self, other):
        self.target.append(0)
        return self.v < other.v

l = []
l.extend(Append(v, l) for v in (3, 1, 2))
run('sort append', lambda: l.sort())
print(len(l), sorted(a.v for a in l))

def key_clear(x):
    l.clear()
    return x
l = [3, 1, 2]
run('sort key clear', lambda: (l.sort(key=key_clear), l))

def key_len(x):
    return (len(l), x)
l = [3, 1, 2]
run('sort sees empty', lambda: (l.sort(key=key_len), l))

class Boom:
    def __init__(self, v):
        self.v = v
    def __lt__(self, other):
        if self.v == 2:
            raise KeyError('boom')
        return self.v < other.v
l = [Boom(v) for v in (3, 1, 2, 5, 4)]
run('sort raises', lambda: l.sort())
print(sorted(b.v for b in l))
