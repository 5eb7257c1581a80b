# A primary bus display outlives the run that made it: its SPI bus, made on
# pins, moves into the bus slot, the next run finds the display showing the
# console and drawing over the moved bus, and after release_displays() the
# pins make a new bus and display.
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import busdisplay
import busio
import displayio
import fourwire
import supervisor
from microcontroller import pin

kept = supervisor.runtime.display
if kept is None:
    displayio.release_displays()
    spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
    bus = fourwire.FourWire(spi, command=pin.P_12, chip_select=pin.P_13)
    display = busdisplay.BusDisplay(bus, b"\x29\x00", width=64, height=32)
    supervisor.runtime.display = display
    print("made", display.width, display.height, display.root_group is displayio.BRASSWICK_TERMINAL)
    print("program group", display.refresh())
    display.root_group = displayio.Group()
else:
    print("kept", type(kept).__name__, kept.width, kept.height, kept.auto_refresh)
    print("console shown", kept.root_group is displayio.BRASSWICK_TERMINAL)
    kept.bus.send(0x2C, b"\x00\x01")
    print("drawn over the moved bus", kept.refresh())
    displayio.release_displays()
    print("released", supervisor.runtime.display)
    spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
    bus = fourwire.FourWire(spi, command=pin.P_12, chip_select=pin.P_13)
    display = busdisplay.BusDisplay(bus, b"", width=16, height=16)
    print("new display", display.width, display.refresh())
    displayio.release_displays()
    # A bus the program still owns is left to it.
    print("program's bus usable", spi.try_lock())
    spi.write(b"\x00")
