# keypad.Event: printing, equality and hash look at the key number and the
# direction (never the timestamp); the constructor's defaults and checks;
# queues come only from scanners.
import keypad

e = keypad.Event(3, True)
print(e, keypad.Event(3, False), keypad.Event())
print(e == keypad.Event(3, True, 12345), keypad.Event(3) == keypad.Event(3, False), keypad.Event(3) == 3)
print(hash(keypad.Event(3, True)), hash(keypad.Event(3, False)), hash(keypad.Event(70000)))
print(len({keypad.Event(1), keypad.Event(1, True, 5), keypad.Event(1, False)}))
print(e.key_number, e.pressed, e.released, type(e.timestamp).__name__, keypad.Event(1, 0, 99).timestamp)
print(keypad.Event(70000).key_number, keypad.Event(key_number=5, pressed=[], timestamp=2**40).released)
for args in ((-1,), (1, True, 1.5), (1, True, "x"), (1, 2, 3, 4)):
    try:
        keypad.Event(*args)
    except Exception as ex:
        print(type(ex).__name__, ex)
for f in (lambda: e < e, keypad.EventQueue, lambda: setattr(e, "pressed", False)):
    try:
        f()
    except Exception as ex:
        print(type(ex).__name__, ex)
