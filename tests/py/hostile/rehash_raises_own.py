# A set or dict whose table grows while a key's __hash__ raises (run when
# the key is put back into the larger table): the add that grew it raises,
# and the container keeps every entry it held before, each findable once.
armed = False


class Key:
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        if armed and self.v == 5:
            raise ValueError("hash of 5")
        return self.v % 7

    def __eq__(self, other):
        return isinstance(other, Key) and self.v == other.v


for make in (set, dict):
    c = make()
    for i in range(20):
        if make is set:
            c.add(Key(i))
        else:
            c[Key(i)] = i
    armed = True
    added = 20
    try:
        while True:
            if make is set:
                c.add(Key(added))
            else:
                c[Key(added)] = added
            added += 1
    except ValueError as e:
        print(make.__name__, "raised:", e)
    armed = False
    print("entries:", len(c), "added:", added)
    print("all findable:", all(Key(i) in c for i in range(added)))
    print("values:", sorted(k.v for k in c) == list(range(added)))
    if make is dict:
        print("mapping:", all(c[Key(i)] == i for i in range(added)))
