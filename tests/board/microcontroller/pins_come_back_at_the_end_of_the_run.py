# Pins held by an object of a run are held to the end of that run and no
# longer: the next run finds them free.  A display bus that a primary
# display keeps past the run keeps its pins with it until
# release_displays().
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: lib pins
import busdisplay
import busio
import displayio
import fourwire
import keypad
import supervisor
from microcontroller import pin
from pins import states

PINS = (pin.P_01, pin.P_02, pin.P_03)

kept = supervisor.runtime.display
print("display", type(kept).__name__, "| pins", states(PINS))
if isinstance(kept, busdisplay.BusDisplay):
    displayio.release_displays()
    print("after release_displays", states(PINS))
elif kept is None:
    spi = busio.SPI(pin.P_04, MOSI=pin.P_05)
    bus = fourwire.FourWire(spi, command=pin.P_01, chip_select=pin.P_02, reset=pin.P_03)
    supervisor.runtime.display = busdisplay.BusDisplay(bus, b"", width=16, height=8, auto_refresh=False)
    print("display made", states(PINS))
else:
    displayio.release_displays()
    keys = keypad.Keys(PINS, value_when_pressed=False)
    print("keys left to the end of the run", states(PINS))
