# A primary e-paper panel shows the console: after the run the supervisor
# refreshes it while it waits, so the next run finds the panel refreshed
# (time_to_refresh counts down from that refresh; the wait for the key may
# last long in simulated time, so the minimum time between refreshes is
# made the longest there is).
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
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
    display = epaperdisplay.EPaperDisplay(bus, b"\x12\x80\x0a", b"\x10\x01\x01", width=64, height=32, ram_width=64,
                                          ram_height=32, write_black_ram_command=0x24, refresh_display_command=0x20,
                                          seconds_per_frame=4_000_000, refresh_time=1)
    supervisor.runtime.display = display
    print("console shown", display.root_group is displayio.BRASSWICK_TERMINAL, display.time_to_refresh)
else:
    print("kept", type(kept).__name__, kept.root_group is displayio.BRASSWICK_TERMINAL)
    print("refreshed after the run", kept.time_to_refresh > 0)
