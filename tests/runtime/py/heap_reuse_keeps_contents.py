# The heap under churn without collections: many small objects stay live
# while others come and go (tables that sets and dicts drop as they grow,
# tails that buffers and lists give back or leave behind), and every object
# still holds what was put in it.  A block handed out twice, or a tail freed
# under a live object, shows up as a wrong value.
import gc

# Without automatic collections the heap grows into further areas instead.
gc.disable()


def check(label, ok):
    print(label, "ok" if ok else "CORRUPTED")


# Many one-block objects kept while the heap grows into further areas.
keep = [set([i]) for i in range(1500)]
keep_d = [{i: i} for i in range(600)]
check("kept sets", all(s == {i} for i, s in enumerate(keep)))
check("kept dicts", all(d == {i: i} for i, d in enumerate(keep_d)))

# Sets and dicts grown entry by entry drop a table at every step.
src = list(range(50))
pairs = [(i, i * 3) for i in range(50)]
made = []
for rnd in range(40):
    made.append(set(src))
    made.append(dict(pairs))
    made.append([rnd] * 60)
    if rnd % 3 == 0:
        made.pop(rnd % len(made))
check("rounds", all(m == set(src) or m == dict(pairs) or m == [m[0]] * 60 for m in made))
check("round count", len(made) == 120 - 14)

refill = [frozenset((i, i + 1, i + 2)) for i in range(200)]
longer = [list(range(i % 40)) for i in range(200)]
check("refill", all(f == {i, i + 1, i + 2} for i, f in enumerate(refill)))
check("lists", all(lst == list(range(i % 40)) for i, lst in enumerate(longer)))

# Buffers grown a little at a time grow in place while the blocks after them
# are free and move when they are not; shrinking frees their tails.
buf = bytearray()
grown = []
for i in range(120):
    buf.extend(b"x" * 37)
    if i % 10 == 0:
        grown.append(bytearray([i]) * i)
check("buffer", buf == b"x" * 4440 and all(g == bytearray([10 * k]) * (10 * k) for k, g in enumerate(grown)))
buf[100:] = b""
after = [bytearray(b"a" * 500), bytearray(b"b" * 16)]
check("shrunk", buf == b"x" * 100 and after[0] == b"a" * 500 and after[1] == b"b" * 16)
text = ""
for i in range(200):
    text += str(i)
check("text", text == "".join(str(i) for i in range(200)))

# Everything made first is untouched by all that came after.
check("still kept", all(s == {i} for i, s in enumerate(keep)) and all(d == {i: i} for i, d in enumerate(keep_d)))
