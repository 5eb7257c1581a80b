# Indexes, slice bounds and stored values whose conversion empties the
# sequence they index: the bounds are taken against the length after the
# conversion.  (Deleting items of a bytearray or an array is not supported.)
import array
from collections import deque


class Emptier:
    """An index that empties its sequence when converted."""

    def __init__(self, target, value):
        self.target = target
        self.value = value

    def __index__(self):
        if isinstance(self.target, deque):
            while len(self.target):
                self.target.popleft()
        else:
            self.target[:] = self.target[0:0]
        return self.value

    __int__ = __index__


def run(name, fn):
    try:
        print(name, fn())
    except Exception as e:
        print(name, type(e).__name__)


def lst():
    return list(range(40))


def ba():
    return bytearray(range(40))


def arr():
    return array.array('h', range(40))


def sliced(seq, start, stop):
    return seq[Emptier(seq, start):stop], seq


def assigned(seq, start, stop, value):
    seq[Emptier(seq, start):stop] = value
    return seq


def deleted(seq, start, stop):
    del seq[Emptier(seq, start):stop]
    return seq


def stored(seq, index, value):
    seq[index if isinstance(value, Emptier) else Emptier(seq, index)] = value
    return seq


def removed(seq, index):
    del seq[Emptier(seq, index)]
    return seq


for name, make in (('list', lst), ('bytearray', ba), ('array', arr)):
    run(name + ' read slice', lambda: sliced(make(), 2, 30))
    run(name + ' read slice stop', lambda: make()[1:Emptier(make(), 30)])
    run(name + ' assign slice', lambda: assigned(make(), 1, 5, make()[:10]))
    run(name + ' read item', lambda: (lambda s: s[Emptier(s, 3)])(make()))
    run(name + ' store item', lambda: stored(make(), 3, 5))

run('list delete slice', lambda: deleted(lst(), 1, 30))
run('list delete item', lambda: removed(lst(), 3))
run('list pop', lambda: (lambda s: s.pop(Emptier(s, 3)))(lst()))
run('list index start', lambda: (lambda s: s.index(5, Emptier(s, 0)))(lst()))
run('list insert', lambda: (lambda s: (s.insert(Emptier(s, 30), 'x'), s))(lst()))
run('deque read item', lambda: (lambda d: d[Emptier(d, 3)])(deque(range(10), 10)))
run('bytearray store value', lambda: (lambda b: stored(b, 3, Emptier(b, 7)))(ba()))
run('bytearray append value', lambda: (lambda b: (b.append(Emptier(b, 7)), b))(ba()))
