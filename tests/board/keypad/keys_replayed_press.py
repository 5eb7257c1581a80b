# Keys on replayed pin levels: a press 200 ms long gives a pressed and a
# released event that far apart; a queue of one event overflows; a key held
# when its scanner starts is reported only after reset(), once; deinit frees
# the pins and refuses further use.
# board: input-trace 5s pin 5 low
# board: input-trace 5.2s pin 5 high
# board: input-trace 5s pin 6 low
# board: input-trace 5.2s pin 6 high
# board: input-trace 7s pin 7 low
import board
import digitalio
import keypad
import microcontroller
import time

pins = microcontroller.pin
keys = keypad.Keys((pins.P_04, pins.P_05), value_when_pressed=False)
one = keypad.Keys([pins.P_06], value_when_pressed=False, max_events=1)
print(keys.key_count, len(keys.events), bool(keys.events))
time.sleep(5.5 - time.monotonic())
press, release = keys.events.get(), keys.events.get()
print(press, release, keys.events.get(), "ms apart:", release.timestamp - press.timestamp)
print(len(one.events), one.events.overflowed, one.events.get(), one.events.get())
one.events.clear()
print(one.events.overflowed)

time.sleep(7.5 - time.monotonic())
held = keypad.Keys([pins.P_07], value_when_pressed=False)
time.sleep(0.1)
print("held at start:", held.events.get())
held.reset()
time.sleep(0.1)
print("after reset:", held.events.get(), held.events.get())
with held:
    pass
held.deinit()
for f in (lambda: held.events, lambda: held.key_count, held.reset):
    try:
        f()
    except ValueError as e:
        print("ValueError", e)
keys.deinit()
one.deinit()
print(digitalio.DigitalInOut(pins.P_07).value)
