# supervisor.ticks_ms() is (milliseconds - 65536) modulo 2**29: it starts
# just below 2**29 and wraps to 0 once 65.536 s have passed.
import supervisor

first = supervisor.ticks_ms()
print("starts below the wrap:", 2**29 - 65536 < first < 2**29 - 65536 + 10000)
previous = first
while True:
    now = supervisor.ticks_ms()
    if now < previous:
        break
    previous = now
# One step of the loop lets well under 50 ms pass.
print("wrapped from just below 2**29:", 2**29 - previous < 50, "to just above 0:", now < 50)
