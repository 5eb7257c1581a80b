# select and poll on the console input: nothing typed, a time-out in
# simulated time, then a byte typed while the program waits without limit
# (a limit in simulated time could pass before the key arrives in host time).
# board: send-after "waiting\r\n" "k"
import select
import sys
from _asyncio import TaskQueue, Task

q, probe = TaskQueue(), Task(None)


def ticks():
    q.push(probe)
    q.pop()
    return probe.ph_key


print(select.select([sys.stdin], [], [], 0))
p = select.poll()
p.register(sys.stdin, select.POLLIN)
t0 = ticks()
print(p.poll(250), ticks() - t0 >= 250)
print("waiting")
r, w, x = select.select([sys.stdin], [], [], None)
print(r == [sys.stdin], w, x, repr(sys.stdin.read(1)))
