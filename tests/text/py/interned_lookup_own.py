# Texts built at run time come back as the interned string when one with the
# same bytes exists (so `is` holds), and hashes stay those of the bytes,
# whether the object is interned, fresh, or made from bytes.
a, b = "ab", "cd"
print("ab" + "cd" is "abcd", (a + b) is "abcd", "".join([a, b]) is "abcd")
print(("x" * 3) is "xxx", "abcdef"[1:3] is "bc", str(12345) is "12345")
fresh = "%s-%d" % ("never-seen-before", 7)
print(fresh is "%s-%d" % ("never-seen-before", 7), fresh == "never-seen-before-7")


class Holder:
    pass


h = Holder()
for i in range(300):
    setattr(h, "run_time_name_%d" % i, i)
names = ["run_time_name_%d" % i for i in range(0, 300, 37)]
print([n is "run_time_name_%d" % int(n[14:]) for n in names])
print([getattr(h, n) for n in names])

# Hashes: equal texts hash alike, interned or not, computed first through
# hash(), a dict or a comparison.
long_text = "q" * 300
parts = ["q" * 150, "q" * 150]
print(hash(long_text) == hash("".join(parts)), hash("run_time_name_3") == hash("run_time_" + "name_3"))
made = [str(i) + "-k" for i in range(40)]
table = {t: i for i, t in enumerate(made)}
print(sum(table[str(i) + "-k"] for i in range(40)), ("7" + "-k") in set(made), "7-j" in table)
x, y = "abc" * 50, "ab" + "c" * 1 + "abc" * 49
print(x == y, hash(x) == hash(y), x == y)
bs = b"xyz" * 100
print(hash(bs) == hash(bytes(bytearray(bs))), hash(str(bs, "utf-8")) == hash("xyz" * 100))
print(hash(bytes("xyz" * 100, "utf-8")) == hash(bs), {bs: 1}[b"xyz" * 100])
print(hash(""), hash("a") == hash("".join(["a"])), len({"k%d" % (i % 50) for i in range(500)}))
