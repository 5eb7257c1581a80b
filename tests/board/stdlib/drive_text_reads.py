# Text reads of drive files: sizes and line limits count characters, so no
# read ends inside one; a byte no character starts with fails its read alone.
def show(name, f):
    try:
        r = f()
    except Exception as e:
        r = type(e).__name__
    print(name, repr(r))

def put(name, data):
    with open(name, "wb") as f:
        f.write(data)

put("/empty.txt", b"")
show("empty", lambda: [open("/empty.txt").read(5), open("/empty.txt").readline(3), list(open("/empty.txt"))])
put("/u.txt", "h\xe9\u20ac\U0001f600\nx\ny".encode())
for n in (0, 1, 2, 3, 4, 5, -2):
    def line_then_rest():
        f = open("/u.txt")
        return [f.readline(n), f.read()]
    show("readline(%d)" % n, line_then_rest)
for n in (1, 2, 3, 4):
    def read_then_lines():
        f = open("/u.txt")
        return [f.read(n), f.readline(), f.readline()]
    show("read(%d)" % n, read_then_lines)
show("lines", lambda: [line for line in open("/u.txt")])
put("/bad.txt", b"ab\xffcd\n\x80e\nf")
f = open("/bad.txt")
for op in (lambda: f.read(2), lambda: f.read(1), lambda: f.read(2), lambda: f.readline(), lambda: f.readline(), lambda: f.readline()):
    show("bad", op)
# a character cut by each growth step of the read's buffer
lost = []
for k in range(1, 70):
    text = "a" * (k - 1) + "\u20ac" + "b" * 40 + "\U0001f600\n" + "z"
    put("/k.txt", text.encode())
    for first in (lambda f: f.read(k), lambda f: f.readline(k)):
        f = open("/k.txt")
        if first(f) + f.readline() + f.read() != text:
            lost.append(k)
print("lost", lost)
