# The constructor checks of the scanners, with their exact errors, and the
# key numbering of KeyMatrix and ShiftRegisterKeys.
import keypad
import microcontroller

p = microcontroller.pin
P1, P2, P3, P4, P5, P6 = p.P_01, p.P_02, p.P_03, p.P_04, p.P_05, p.P_06


def show(label, f):
    try:
        scanner = f()
        print(label, "ok", scanner.key_count)
        scanner.deinit()
    except Exception as e:
        print(label, type(e).__name__, e)


def srk(**kw):
    args = dict(clock=P1, data=P2, latch=P3, key_count=8, value_when_pressed=True)
    args.update(kw)
    return keypad.ShiftRegisterKeys(**args)


cases = (
    ("Keys duplicate", lambda: keypad.Keys((P1, P1), value_when_pressed=True)),
    ("Keys not a pin", lambda: keypad.Keys((P1, 5), value_when_pressed=True)),
    ("Keys no value_when_pressed", lambda: keypad.Keys((P1,))),
    ("Keys positional value", lambda: keypad.Keys((P1,), True)),
    ("Keys interval None", lambda: keypad.Keys((P1,), value_when_pressed=True, interval=None)),
    ("Keys interval -0.1", lambda: keypad.Keys((P1,), value_when_pressed=True, interval=-0.1)),
    ("Keys interval 0", lambda: keypad.Keys((P1,), value_when_pressed=True, interval=0)),
    ("Keys max_events 0", lambda: keypad.Keys((P1,), value_when_pressed=True, max_events=0)),
    ("Keys threshold 128", lambda: keypad.Keys((P1,), value_when_pressed=True, debounce_threshold=128)),
    ("Keys threshold 0", lambda: keypad.Keys((P1,), value_when_pressed=True, debounce_threshold=0)),
    ("KeyMatrix shared pin", lambda: keypad.KeyMatrix((P1, P2), (P2, P3))),
    ("KeyMatrix duplicate row", lambda: keypad.KeyMatrix((P1, P1), (P3,))),
    ("KeyMatrix 2 x 3", lambda: keypad.KeyMatrix((P1, P2), (P3, P4, P5))),
    ("KeyMatrix not a sequence", lambda: keypad.KeyMatrix(P1, (P2,))),
    ("SRK one data pin", lambda: srk()),
    ("SRK two data pins", lambda: srk(data=(P2, P4), key_count=(8, 4))),
    ("SRK int count, two pins", lambda: srk(data=(P2, P4))),
    ("SRK count 0", lambda: srk(key_count=0)),
    ("SRK counts too few", lambda: srk(data=(P2, P4), key_count=(8,))),
    ("SRK clock is latch", lambda: srk(latch=P1)),
    ("SRK data repeated", lambda: srk(data=(P2, P2), key_count=(1, 1))),
    ("SRK latch among data", lambda: srk(data=(P2, P3), key_count=(1, 1))),
    ("SRK data not a pin", lambda: srk(data=(P2, "x"), key_count=(1, 1))),
    ("SRK positional", lambda: keypad.ShiftRegisterKeys(P1, P2, P3, 8, True)),
)
for label, f in cases:
    show(label, f)

busy = keypad.Keys((P6,), value_when_pressed=True)
show("Keys busy pin", lambda: keypad.Keys((P5, P6), value_when_pressed=True))
show("busy pin left free", lambda: keypad.Keys((P5,), value_when_pressed=True))
busy.deinit()
busy.deinit()

m = keypad.KeyMatrix((P1, P2, P3, P4), (P5, P6, p.P_07))
print(m.key_count, m.key_number_to_row_column(7), m.row_column_to_key_number(3, 2))
for f in (lambda: m.row_column_to_key_number(4, 0), lambda: m.key_number_to_row_column(12),
          lambda: m.row_column_to_key_number(0, -1)):
    try:
        f()
    except ValueError as e:
        print("ValueError", e)
m.deinit()
try:
    m.key_number_to_row_column(0)
except ValueError as e:
    print("ValueError", e)
