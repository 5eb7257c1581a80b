# Where the heap puts things while many small objects stay live and others
# come and go: every line pins the heap's use and the offsets of new objects
# from a fixed one, so any change in placement shows up.  The expected output
# comes from the heap as it was before its allocation and free paths were
# made faster.  Nothing here collects (what a collection keeps depends on the
# machine stack, which differs between builds): the blocks that come free are
# the tables sets and dicts drop as they grow, and the tails buffers and lists
# give back or leave behind when they grow or shrink.
import gc

# Without automatic collections the heap grows into further areas instead.
gc.disable()

base = object()
base_id = id(base)


def offsets(objs):
    # A short digest of many offsets: the first few in full, then a sum.
    offs = [id(o) - base_id for o in objs]
    total = 0
    for k, off in enumerate(offs):
        total = (total * 31 + off + k) % 1000000007
    return offs[:4], total


def state(label, objs=()):
    print(label, gc.mem_alloc(), gc.mem_free(), *offsets(objs))


state("start")

# Many one-block objects kept: the heap grows into further areas.
keep = [set([i]) for i in range(1500)]
state("kept sets", keep[::97])
keep_d = [{i: i} for i in range(600)]
state("kept dicts", keep_d[::53])

# Sets and dicts grown entry by entry drop a table at every step; the
# collections come when an allocation fails.
src = list(range(50))
pairs = [(i, i * 3) for i in range(50)]
made = []
for rnd in range(40):
    s = set(src)
    d = dict(pairs)
    row = [0] * 60
    made.append(s)
    made.append(d)
    made.append(row)
    if rnd % 3 == 0:
        made.pop(rnd % len(made))
    if rnd % 8 == 7:
        state("round %d" % rnd, made)

refill = [frozenset((i, i + 1, i + 2)) for i in range(200)]
state("refill", refill[::7])
longer = [list(range(i % 40)) for i in range(200)]
state("lists", longer[::3])

# Buffers grown a little at a time grow in place while the blocks after them
# are free and move when they are not; shrinking frees their tails.
buf = bytearray()
grown = []
for i in range(120):
    buf.extend(b"x" * 37)
    if i % 10 == 0:
        grown.append(bytearray(i))
state("buffer", [buf] + grown)
buf[100:] = b""
state("shrunk", [buf, bytearray(500), bytearray(16)])
text = ""
for i in range(200):
    text += str(i)
state("text", [text, str(len(text))])

state("end", [set(), {}, [], bytearray(40)])
