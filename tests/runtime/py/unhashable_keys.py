# A key without a hash is an error in every lookup of a dict, set or
# frozenset, empty or not, and a __hash__ that raises stops the lookup with
# its own error.  Prints what CPython prints.
from collections import OrderedDict


class NoHash:
    __hash__ = None


class BadHash:
    def __hash__(self):
        raise ValueError("bad hash")


keys = (("list", lambda: []), ("dict", lambda: {}), ("bytearray", bytearray), ("NoHash", NoHash),
        ("BadHash", BadHash), ("tuple", lambda: (1, [])), ("slice", lambda: slice(1, 2)))


def ior(c, k):
    c |= {k: 1}


def isub(c, k):
    c -= [k]


def iand(c, k):
    c &= {k}


dict_ops = (("in", lambda c, k: k in c), ("get", lambda c, k: c.get(k, 5)), ("[]", lambda c, k: c[k]),
            ("del", lambda c, k: c.__delitem__(k)), ("pop", lambda c, k: c.pop(k)), ("pop default", lambda c, k: c.pop(k, 1)),
            ("setitem", lambda c, k: c.__setitem__(k, 1)), ("setdefault", lambda c, k: c.setdefault(k)),
            ("update", lambda c, k: c.update([(k, 1)])), ("|=", ior), ("keys in", lambda c, k: k in c.keys()),
            ("items in", lambda c, k: (k, 1) in c.items()), ("fromkeys", lambda c, k: dict.fromkeys([k])),
            ("ordered in", lambda c, k: k in OrderedDict(c)), ("ordered set", lambda c, k: OrderedDict(c).__setitem__(k, 1)),
            ("words in", lambda c, k: k in dict(c, w=1)), ("words get", lambda c, k: dict(c, w=1).get(k)))
set_ops = (("in", lambda c, k: k in c), ("add", lambda c, k: c.add(k)), ("remove", lambda c, k: c.remove(k)),
           ("discard", lambda c, k: c.discard(k)), ("update", lambda c, k: c.update([k])), ("union", lambda c, k: c.union([k])),
           ("intersection", lambda c, k: c.intersection([k])), ("difference", lambda c, k: c.difference([k])),
           ("isdisjoint", lambda c, k: c.isdisjoint([k])), ("issubset", lambda c, k: c.issubset([k])),
           ("-=", isub), ("&=", iand), ("|", lambda c, k: c | {k}))
frozen_ops = (("in", lambda c, k: k in c), ("intersection", lambda c, k: c.intersection([k])),
              ("difference", lambda c, k: c.difference([k])), ("isdisjoint", lambda c, k: c.isdisjoint([k])))

for kind, make, ops in (("dict", lambda full: {1: 2, "a": 3} if full else {}, dict_ops),
                        ("set", lambda full: {1, "a"} if full else set(), set_ops),
                        ("frozenset", lambda full: frozenset({1, "a"} if full else ()), frozen_ops)):
    for full in (False, True):
        for name, op in ops:
            row = []
            for _, key in keys:
                try:
                    op(make(full), key())
                    row.append("ok")
                except Exception as e:
                    row.append(type(e).__name__)
            print(kind, "full" if full else "empty", name, *row)
