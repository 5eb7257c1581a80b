# User __hash__ and __eq__ that change the dict or set being searched.
class ClearOnEq:
    def __init__(self, target):
        self.target = target
    def __repr__(self):
        return 'K'
    def __hash__(self):
        return 1
    def __eq__(self, other):
        self.target.clear()
        return False

class ClearOnHash:
    def __init__(self, target):
        self.target = target
    def __repr__(self):
        return 'K'
    def __hash__(self):
        self.target.clear()
        return 1
    def __eq__(self, other):
        return self is other

def run(name, fn):
    try:
        print(name, fn())
    except Exception as e:
        print(name, type(e).__name__)

for cls in (ClearOnEq, ClearOnHash):
    print(cls.__name__)
    d = {1: 1}
    run('get', lambda: d.get(cls(d)))
    d = {1: 1}
    def store():
        d[cls(d)] = 2
        return len(d)
    run('store', store)
    d = {1: 1}
    def delete():
        del d[cls(d)]
    run('del', delete)
    d = {1: 1}
    run('in', lambda: cls(d) in d)
    d = {1: 1}
    run('pop', lambda: d.pop(cls(d), 'none'))
    d = {1: 1}
    run('setdefault', lambda: d.setdefault(cls(d), 5))
    s = {1}
    def add():
        s.add(cls(s))
        return len(s)
    run('set add', add)
    s = {1}
    run('set in', lambda: cls(s) in s)
    s = {1}
    run('set discard', lambda: s.discard(cls(s)))
    s = {1}
    def remove():
        s.remove(cls(s))
    run('set remove', remove)

# A __eq__ that refills the container into a table of another size: the
# search starts over on the new table.
class Refill:
    def __init__(self, target):
        self.target = target
        self.calls = 0
    def __repr__(self):
        return 'R'
    def __hash__(self):
        return 3
    def __eq__(self, other):
        self.calls += 1
        if self.calls == 1:
            self.target.clear()
            for i in range(3, 40):
                if isinstance(self.target, dict):
                    self.target[i] = i
                else:
                    self.target.add(i)
        return other == 3

d = {3: 'three'}
run('dict refill get', lambda: d.get(Refill(d)))
run('dict refill len', lambda: len(d))
s = {3}
run('set refill in', lambda: Refill(s) in s)
run('set refill len', lambda: len(s))
