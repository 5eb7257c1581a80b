# The native task queue and task objects without an event loop: heap order
# by tick, ties, removal, the task state machine and the errors.
from _asyncio import TaskQueue, Task


def tasks(n):
    return [Task(None) for _ in range(n)]


def drain(q, names):
    out = []
    while q.peek() is not None:
        out.append(names[id(q.pop())])
    return out


def check(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__, e)


# Pop order by key, across the 29-bit wrap, and equal keys in push order
# also when pushes and pops interleave.
for keys in ([30, 10, 20], [(1 << 29) - 10, 5], [7, 7, 7, 3, 7]):
    q = TaskQueue()
    ts = tasks(len(keys))
    names = {id(t): "%d:%d" % (i, k) for i, (t, k) in enumerate(zip(ts, keys))}
    for t, k in zip(ts, keys):
        q.push(t, k)
    print(drain(q, names))
q = TaskQueue()
ts = tasks(6)
names = {id(t): i for i, t in enumerate(ts)}
for t in ts[:3]:
    q.push(t, 100)
first = names[id(q.pop())]
for t in ts[3:]:
    q.push(t, 100)
print([first] + drain(q, names))

# Removing every task in turn from a heap that a pop has shaped.
keys = [1, 5, 3, 8, 9, 2, 7]
for victim in range(1, len(keys)):
    q = TaskQueue()
    ts = tasks(len(keys))
    names = {id(t): k for t, k in zip(ts, keys)}
    for t, k in zip(ts, keys):
        q.push(t, k)
    q.pop()
    q.remove(ts[victim])
    out = drain(q, names)
    want = sorted(keys)[1:]
    want.remove(keys[victim])
    print(victim, out == want)

# Queue errors.
q = TaskQueue()
t, u = tasks(2)
print("peek empty:", q.peek())
check("pop empty:", q.pop)
q.remove(t)
print("remove of an unqueued task leaves it empty:", q.peek())
check("push with a float key:", lambda: q.push(t, 1.5))
check("push with a key beyond a small int:", lambda: q.push(t, 2**40))
check("push of a non-task:", lambda: q.push(1))
q.push(t, 1)
check("push of a queued task:", lambda: q.push(t, 2))
other = TaskQueue()
check("push of another queue's head:", lambda: other.push(t, 2))
other.remove(t)
print("remove from the wrong queue keeps it:", q.peek() is t)
check("TaskQueue(1):", lambda: TaskQueue(1))
check("push without a task:", lambda: q.push())

# The task state machine.
t = Task(None)
print("new:", t.done(), t.state, t.data, t.ph_key, t.coro)
t.state = None
print("state None, done:", t.done())
print("iter returns the task:", iter(t) is t, "state:", t.state)
t = Task(None)
print("await of a running task gives it a waiter queue:", t.__await__() is t, type(t.state).__name__)
t.state = 5
check("iter with a bad state:", lambda: iter(t))
check("ph_key is read-only:", lambda: setattr(t, "ph_key", 1))
check("coro is read-only:", lambda: setattr(t, "coro", 1))
check("del data:", lambda: delattr(t, "data"))
t.data = "x"
print("data written:", t.data)
check("Task():", lambda: Task())
check("Task with a keyword:", lambda: Task(None, context={}))

# Without an event loop's context, waiting and cancelling fail cleanly.
t = Task(None)
iter(t)
check("step without a context:", lambda: next(t))
check("cancel without a context:", t.cancel)
Task(None, {})
check("step with an empty context:", lambda: next(t))
Task(None, {"cur_task": 5})
check("step with cur_task not a task:", lambda: next(t))
