# A scanner or software bus whose construction fails after it took pins (an
# event queue too large for the heap, a later pin refused) gives every pin
# back at once: each is free for a DigitalInOut without a collection.
# board: lib report
import bitbangio
import digitalio
import keypad
import keypad_demux
import microcontroller
from report import attempt

p = microcontroller.pin
P1, P2, P3, P6 = p.P_01, p.P_02, p.P_03, p.P_06
HUGE = 2**31 - 1


def free(*pins):
    for pin in pins:
        digitalio.DigitalInOut(pin).deinit()
    return "free"


held = digitalio.DigitalInOut(P6)
cases = (
    ("Keys", (P1, P2), lambda: keypad.Keys((P1, P2), value_when_pressed=False, max_events=HUGE)),
    ("KeyMatrix", (P1, P2, P3), lambda: keypad.KeyMatrix((P1, P2), (P3,), max_events=HUGE)),
    ("ShiftRegisterKeys", (P1, P2, P3),
     lambda: keypad.ShiftRegisterKeys(clock=P1, data=P2, latch=P3, key_count=8, value_when_pressed=True,
                                      max_events=HUGE)),
    ("DemuxKeyMatrix", (P1, P2, P3), lambda: keypad_demux.DemuxKeyMatrix((P1, P2), (P3,), max_events=HUGE)),
    ("Keys, last pin in use", (P1, P2), lambda: keypad.Keys((P1, P2, P6), value_when_pressed=False)),
    ("SPI, MOSI in use", (P1,), lambda: bitbangio.SPI(P1, MOSI=P6)),
    ("SPI, MISO not a pin", (P1, P2), lambda: bitbangio.SPI(P1, MOSI=P2, MISO="x")),
    ("I2C, sda in use", (P1,), lambda: bitbangio.I2C(P1, P6)),
)
for label, pins, make in cases:
    attempt(label, make)
    attempt("  then", lambda: free(*pins))
held.deinit()
