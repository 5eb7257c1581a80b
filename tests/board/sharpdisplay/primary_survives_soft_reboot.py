# A primary framebuffer display outlives its run: the memory display's SPI
# bus, made on pins, moves into the framebuffer, and the next run draws
# over it.  A framebuffer deinitialised during a run releases its display
# at the run's end.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import busio
import displayio
import framebufferio
import sharpdisplay
import supervisor
from microcontroller import pin

kept = supervisor.runtime.display
# The first run finds the board's own display, the second the framebuffer display.
if not isinstance(kept, framebufferio.FramebufferDisplay) and supervisor.runtime.run_reason != supervisor.RunReason.REPL_RELOAD:
    displayio.release_displays()
    spi = busio.SPI(pin.P_08, MOSI=pin.P_09)
    fb = sharpdisplay.SharpMemoryFramebuffer(spi, pin.P_13, 64, 16)
    display = framebufferio.FramebufferDisplay(fb)
    supervisor.runtime.display = display
    print("made", display.width, display.height, display.auto_refresh)
elif isinstance(kept, framebufferio.FramebufferDisplay):
    fb = kept.framebuffer
    print("kept", type(kept).__name__, type(fb).__name__, kept.auto_refresh)
    print("console shown", kept.root_group is displayio.BRASSWICK_TERMINAL)
    before = bytes(fb)[0]
    kept.root_group = displayio.Group()
    kept.refresh()
    print("drawn over the moved bus", before != bytes(fb)[0])
    fb.deinit()
else:
    print("released with its framebuffer", supervisor.runtime.display)
    # The moved bus gave its pins back.
    print("pins free", busio.SPI(pin.P_08, MOSI=pin.P_09) is not None)
