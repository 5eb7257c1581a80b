# A key that is in a dict is found as itself: a lookup does not stop at an
# earlier key of another hash that would compare equal, and does not run the
# __eq__ of keys it passes on the way.  Here the key was last found at a slot
# of a larger dict beyond the size of the dict looked in.
calls = [0]


class Key:
    def __init__(self, name, h):
        self.name = name
        self.h = h
        self.same = None

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        calls[0] += 1
        return self is other or other is self.same

    def __repr__(self):
        return self.name


def scenario(equal, counter):
    # Only local names from here on: a lookup of a global name could take
    # the place the key was found at out of the shared cache of positions.
    b = Key("b", 21)
    a = Key("a", 4)
    c = Key("c", 21)
    big = {}
    for i in range(18):
        big[i] = i
    big[c] = "c"
    big[b] = "b-big"
    small = {a: "a"}
    small[b] = "b"
    for i in range(6, 17):
        small[i] = i
    if equal:
        a.same = b
    found = big[b]
    n = counter[0]
    looked = small[b]
    looked_calls = counter[0] - n
    contained = b in small
    small[b] = "b2"
    return found, looked, looked_calls, contained, counter[0] - n, small[a], small[b], len(small)


print(scenario(False, calls))
print(scenario(True, calls))
