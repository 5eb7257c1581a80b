# A program that ends, by an exception, holding the locks of the board's
# SPI and I2C buses leaves them to the clean-up: in the next run the primary
# e-paper display over a FourWire on board.SPI, kept across the runs,
# refreshes (while the lock is held it cannot), a display bus on board.I2C
# sends (it waits while the I2C lock is held), and both locks are free.
# board: args --port-resets=3
# board: lib report
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import board
import displayio
import epaperdisplay
import fourwire
import i2cdisplaybus
import supervisor
from microcontroller import pin
from report import attempt

kept = supervisor.runtime.display
# The first run finds the board's own display, the second the e-paper display.
if not isinstance(kept, epaperdisplay.EPaperDisplay):
    displayio.release_displays()
    bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)
    display = epaperdisplay.EPaperDisplay(bus, b"\x12\x00", b"\x10\x01\x01", width=64, height=32, ram_width=64,
                                          ram_height=32, write_black_ram_command=0x24, refresh_display_command=0x20,
                                          seconds_per_frame=0.001, refresh_time=0.01)
    supervisor.runtime.display = display
    print("locked", board.SPI().try_lock(), board.I2C().try_lock())
    attempt("refresh while held", display.refresh)
    raise RuntimeError("ended holding the locks")
attempt("kept display refreshes", kept.refresh)
print("spi free", board.SPI().try_lock())
board.SPI().unlock()
displayio.release_displays()
attempt("i2c display bus sends", lambda: i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x50).send(0x21, b""))
print("i2c free", board.I2C().try_lock())
board.I2C().unlock()
