# A file open for reading sees what another handle of the file wrote once
# that handle flushed or closed: appends, a truncation, a rewrite that moves
# the file's clusters, and its size when seeking from the end.
def show(*args):
    print(*args)

w = open("/log.bin", "wb")
w.write(b"abc")
w.flush()
r = open("/log.bin", "rb")
show("first", r.read())
w.write(b"def")
w.flush()
show("after flush", r.read())
w.write(b"x" * 3000)
w.close()
show("after close", len(r.read()), r.tell(), r.seek(0, 2))
# Emptied and refilled while the reader is past the new end: it reads from
# its position once the file reaches it again.
with open("/log.bin", "wb") as w:
    w.write(b"new")
show("emptied", r.read(), r.tell())
with open("/log.bin", "ab") as w:
    w.write(b"y" * 3500)
show("refilled", len(r.read()), r.tell())
r.seek(0)
show("from the start", r.read(5))
r.close()
# Every byte rewritten in place while a reader is in the middle: the rest
# it reads is the new bytes, never the old clusters'.
old = bytes(range(256)) * 40
with open("/rw.bin", "wb") as w:
    w.write(old)
r = open("/rw.bin", "rb")
r.read(3000)
with open("/rw.bin", "r+b") as w:
    w.write(b"N" * len(old))
rest = r.read()
show("rewritten", len(rest), rest == b"N" * (len(old) - 3000))
r.close()
# Text reads too.
w = open("/t.txt", "w")
w.write("one\n")
w.flush()
t = open("/t.txt")
show("text", repr(t.readline()))
w.write("two\n")
w.close()
show("text", repr(t.readline()), repr(t.readline()))
t.close()
