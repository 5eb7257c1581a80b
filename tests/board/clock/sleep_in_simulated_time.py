# sleep waits in simulated time: an hour passes on the board's clocks within
# the harness's wall-clock limit; the clocks agree and never go back.
import time

t0 = time.monotonic_ns()
m0 = time.monotonic()
time.sleep(1)
print("1 s sleep, ms:", (time.monotonic_ns() - t0) // 1000000)
time.sleep(3600)
print("hour sleep, s:", (time.monotonic_ns() - t0) // 1000000000, int(time.monotonic() - m0))
last = time.monotonic_ns()
steps = 0
for i in range(2000):
    now = time.monotonic_ns()
    if now < last:
        print("went back", last, now)
    steps += now != last
    last = now
print("monotonic_ns advances while polled:", steps > 0)
print(type(time.monotonic()).__name__, type(time.monotonic_ns()).__name__)
