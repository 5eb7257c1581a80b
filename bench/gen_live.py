# Making generators while many small objects stay live: three hundred
# thousand one-element lists are kept, then as many generators are made,
# most of them dropped unstarted.


def gen(i):
    yield i


def make_generators(rounds):
    total = 0
    for i in range(rounds):
        g = gen(i)
        if i % 100 == 0:
            total += next(g)
    return total


keep = [[i] for i in range(300000)]
print("generators", make_generators(300000))
print("kept", len(keep), keep[-1][0])
