# A set or dict whose table grows while it is already growing: a key's
# __eq__, run when the key is put back into the larger table, adds many
# entries (so the table grows again and the one being filled is freed) or
# empties the container.  Every entry stays findable and counted once.
junk = []


class Key:
    def __init__(self, target, action):
        self.target = target
        self.action = action
        self.armed = False

    def __hash__(self):
        return 0

    def __eq__(self, other):
        if self.armed and isinstance(other, Key):
            self.armed = False
            self.action(self.target)
        return self is other


def add_many(target):
    for i in range(80):
        if isinstance(target, set):
            target.add(100000 + i)
        else:
            target[100000 + i] = -i
        # New objects take the memory of freed tables.
        junk.append([None] * 40)


def empty(target):
    target.clear()
    junk.append([None] * 40)


for action in (add_many, empty):
    for make in (set, dict):
        for base in (3, 40, 1000):
            c = make()
            a = Key(c, action)
            b = Key(c, action)
            if make is set:
                c.add(a)
                c.add(b)
            else:
                c[a] = "a"
                c[b] = "b"
            for i in range(base, base + 9):
                if make is set:
                    c.add(i)
                else:
                    c[i] = i
            a.armed = True
            i = base + 9
            # Add until a growth has put b back next to a (their hashes are
            # equal), which runs a.__eq__.
            while a.armed:
                if make is set:
                    c.add(i)
                else:
                    c[i] = i
                i += 1
            entries = list(c)
            findable = all(x in c for x in entries)
            values_right = make is set or all(c[x] == (x if x < 100000 else 100000 - x)
                                              for x in entries if isinstance(x, int))
            print(action.__name__, make.__name__, base, len(c) == len(entries) == len(set(entries)), findable,
                  values_right, a in c, b in c, sorted(x for x in entries if isinstance(x, int) and x < 100000))
