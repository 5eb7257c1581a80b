# A file open for writing cannot be opened for writing a second time: the
# two records would rewrite one cluster chain.  Reading it is fine.
a = open("/w.txt", "w")
a.write("one")
a.flush()
for mode in ("w", "a", "r+"):
    try:
        open("/w.txt", mode)
    except OSError as e:
        print(mode, "refused:", e.errno)
print(open("/w.txt").read())
a.close()
with open("/w.txt", "a") as b:
    b.write("two")
print(open("/w.txt").read())
