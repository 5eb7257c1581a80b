# A scanner given no pins scans no keys: it is made, scans, resets and
# deinitialises without touching any counter (there are none).
import keypad
import microcontroller
import time

cases = (
    ("Keys([])", lambda: keypad.Keys([], value_when_pressed=False)),
    ("KeyMatrix([], [P_01])", lambda: keypad.KeyMatrix([], [microcontroller.pin.P_01])),
)
for label, make in cases:
    scanner = make()
    time.sleep(0.05)
    scanner.reset()
    print(label, "key_count", scanner.key_count, "event", scanner.events.get())
    scanner.deinit()
