# A primary e-paper panel whose busy pin never clears (busy_state False on an
# unconnected pin): the supervisor's refresh after the run stops waiting for
# the pin after a while instead of for ever, so the board prints its prompt
# and answers the console (a key enters the REPL, Ctrl-D there reloads).  The
# next run finds the panel's update, started by that refresh, still running
# on the pin.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\x03"
# board: send-after ">>> " "\x04"
import board
import displayio
import epaperdisplay
import fourwire
import supervisor
from microcontroller import pin

kept = supervisor.runtime.display
# The first run finds the board's own display, the second the e-paper display.
if not isinstance(kept, epaperdisplay.EPaperDisplay):
    displayio.release_displays()
    bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)
    display = epaperdisplay.EPaperDisplay(bus, b"\x12\x00", b"\x10\x01\x01", width=64, height=32, ram_width=64,
                                          ram_height=32, write_black_ram_command=0x24, refresh_display_command=0x20,
                                          busy_pin=pin.P_07, busy_state=False)
    supervisor.runtime.display = display
    print("console shown", display.root_group is displayio.BRASSWICK_TERMINAL, display.busy)
else:
    print("kept", type(kept).__name__, kept.root_group is displayio.BRASSWICK_TERMINAL)
    print("updating since the refresh after the run", kept.busy)
