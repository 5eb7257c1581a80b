# Lookups, comparisons and printing whose Python code empties the dict
# involved (the reference interpreter itself crashes on some of these).
from collections import OrderedDict

class ClearOnEq:
    def __init__(self, target):
        self.target = target
    def __hash__(self):
        return 1
    def __eq__(self, other):
        self.target.clear()
        # New objects take the freed table's memory.
        self.junk = [(i, -i) for i in range(64)]
        return False

def run(name, fn):
    try:
        print(name, fn())
    except Exception as e:
        print(name, type(e).__name__)

o = OrderedDict([(1, 1), (2, 2)])
run('ordered get', lambda: o.get(ClearOnEq(o)))
o = OrderedDict([(1, 1), (2, 2)])
def ordered_del():
    del o[ClearOnEq(o)]
run('ordered del', ordered_del)

# Comparing and printing run Python code that may empty the dicts involved.
class ClearValue:
    def __init__(self, target):
        self.target = target
    def __eq__(self, other):
        self.target.clear()
        self.junk = [(i, -i) for i in range(64)]
        return True
    def __repr__(self):
        self.target.clear()
        self.junk = [(i, -i) for i in range(64)]
        return 'V'

a = {1: None, 2: None}
a[1] = ClearValue(a)
run('dict eq', lambda: a == {1: 5, 2: None})
a = {1: None}
a[1] = ClearValue(a)
print(a, len(a))
l = [None, 2]
l[0] = ClearValue(l)
print(l, len(l))
