# select and poll objects on the console's output stream, which is always
# writable: registration, modify and unregister, one-shot ipoll with its
# shared tuple, and the errors.
import io
import select
import sys

out = sys.stdout


def show(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__ + ":", e)


print(select.POLLIN, select.POLLOUT, select.POLLERR, select.POLLHUP)
show("select on empty lists:", lambda: select.select([], [], [], 0))
show("select writable:", lambda: select.select([], [out], [], 0))
show("select with a tuple:", lambda: select.select((), (out,), (), 0.0))
show("select a list that is not one:", lambda: select.select(5, [], [], 0))
show("select a non-stream:", lambda: select.select([5], [], [], 0))
show("select a stream without poll:", lambda: select.select([io.StringIO()], [], [], 0))
show("select two arguments:", lambda: select.select([], []))

p = select.poll()
show("poll of an empty set:", lambda: p.poll(0))
p.register(out, select.POLLIN)
show("not readable:", lambda: p.poll(0))
p.register(out, select.POLLOUT)  # the second mask replaces the first
show("writable:", lambda: p.poll(0))
p.register(out)  # default mask POLLIN | POLLOUT
show("default mask:", lambda: p.poll(0))

# One-shot: a yielded entry gets mask 0 until modify gives it one back.
steps = [ev for _, ev in p.ipoll(0, 1)]
print("ipoll(0, 1):", steps)
print("again:", [ev for _, ev in p.ipoll(0)])
p.modify(out, select.POLLOUT)
print("after modify:", [ev for _, ev in p.ipoll(0)])
print("not one-shot, still there:", [ev for _, ev in p.ipoll(0)])

# Every step yields the same tuple object.
q = select.poll()
q.register(out, select.POLLOUT)
q.register(sys.stderr, select.POLLOUT)
seen = [t for t in q.ipoll(0)]
print("steps:", len(seen), "same tuple:", seen[0] is seen[1])
print("a poll object never ipolled ends at once:", list(select.poll()))

q.unregister(sys.stderr)
q.unregister(sys.stderr)  # not registered: ignored
show("poll after unregister:", lambda: len(q.poll(0)))
show("modify of an unregistered object:", lambda: q.modify(sys.stderr, select.POLLOUT))
show("register a non-stream:", lambda: q.register(5))
show("register a float mask:", lambda: q.register(out, 1.5))
show("poll a float timeout:", lambda: q.poll(0.5))
show("poll two arguments:", lambda: q.poll(0, 1))
show("poll a stream without poll:", lambda: (q.register(io.StringIO()), q.poll(0)))

# Entries removed after ipoll end the iteration early.
r = select.poll()
r.register(out, select.POLLOUT)
r.register(sys.stderr, select.POLLOUT)
it = r.ipoll(0)
r.unregister(out)
r.unregister(sys.stderr)
print("after removal:", list(it))

# A negative or None timeout waits without limit; a ready set ends it at once.
print("negative timeouts:", len(p.poll(-5)), len(p.poll(None)), len(select.select([], [out], [], -0.5)[1]))
