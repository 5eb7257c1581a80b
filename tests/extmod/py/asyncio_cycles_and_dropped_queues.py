# Chains a program builds out of tasks: a cancel that follows `data` through
# a cycle of tasks is refused instead of walking it for ever, and tasks kept
# from a queue the program dropped (with its head) keep the tasks they are
# linked to, so removing them later reads no freed task.
import gc
from _asyncio import TaskQueue, Task
import _loop as loop


def check(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__, e)


def chain(n):
    ts = [Task(None, {"cur_task": None, "_task_queue": TaskQueue(), "CancelledError": loop.CancelledError})
          for _ in range(n)]
    for a, b in zip(ts, ts[1:]):
        a.data = b
    return ts


def self_loop():
    t = chain(1)[0]
    t.data = t
    return t


def pair():
    a, b = chain(2)
    b.data = a
    return a


def ring(n):
    ts = chain(n)
    ts[-1].data = ts[0]
    return ts[0]


def tail_into_ring(tail, n):
    ts = chain(tail + n)
    ts[-1].data = ts[tail]
    return ts[0]


def long_chain():
    ts = chain(1000)
    ts[-1].data = None
    return ts[0]


# The cancel of a task in a cycle, from any task of it or of a tail leading
# into it; a long chain without a cycle still reaches its innermost task.
for label, make in (
    ("data is the task itself:", self_loop),
    ("two tasks wait on each other:", pair),
    ("a ring of 3:", lambda: ring(3)),
    ("a ring of 1000:", lambda: ring(1000)),
    ("a tail of 5 into a ring of 7:", lambda: tail_into_ring(5, 7)),
    ("a chain of 1000 without a cycle:", long_chain),
):
    check(label, make().cancel)


# A task that awaited itself under an event loop points at itself; the
# cancel from another task is refused, and the loop goes on.
async def awaits_itself():
    await me[0]


async def main():
    me.append(loop.create_task(awaits_itself()))
    await loop.sleep_ms(1)
    print("waits on itself:", me[0].data is me[0])
    check("cancel of a task that awaited itself:", me[0].cancel)


me = []
loop.run(main())


# A task kept from below the head of a queue that is dropped with its head:
# after collections that reuse the memory, the kept task leaves the queue
# it was in, through remove on another queue (as the cancel reaches it
# through data.remove) or through cancel, and can be queued again.
def keep_one(n, index):
    q = TaskQueue()
    ts = [Task(None) for _ in range(n)]
    for i in range(n):
        q.push(ts[i], i)
    return ts[index]


def churn():
    for _ in range(5):
        gc.collect()
        [bytearray(32) for _ in range(200)]


def leave(t, how):
    fresh = TaskQueue()
    if how == "cancel":
        t.data = TaskQueue()
        Task(None, {"cur_task": None, "_task_queue": fresh, "CancelledError": loop.CancelledError})
        t.cancel()
    else:
        fresh.remove(t)
    fresh.remove(t)
    fresh.push(t, 1)
    return fresh.pop() is t and fresh.peek() is None


results = []
for n, index in ((2, 1), (5, 1), (5, 3), (5, 4), (9, 6)):
    for how in ("remove", "cancel"):
        t = keep_one(n, index)
        churn()
        results.append(leave(t, how))
print("a kept task leaves a dropped queue and queues again:", results)
