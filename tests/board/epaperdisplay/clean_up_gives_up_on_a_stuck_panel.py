# The clean-up after a run releases the program's own e-paper display (not
# the primary one) left updating, and stops waiting on it at its deadline,
# so the board prints its prompt.  The runs end each another way: at the
# end with the busy pin stuck (busy_state False on an unconnected pin), by
# Ctrl-C with the busy pin stuck, and by an exception with the SPI bus left
# locked while a pinless update runs (the clean-up frees that lock first).
# The runs after the stuck pins tell whether the clean-up before them
# waited the deadline (a minute) rather than give up at once.
# board: args --port-resets=5
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: send-after "waiting for Ctrl-C\r\n" "\x03"
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import board
import displayio
import epaperdisplay
import fourwire
import time
from microcontroller import pin


def state():
    try:
        with open("/state") as f:
            run, ended = f.read().split()
        return int(run), float(ended)
    except OSError:
        return 0, 0.0


def save(run):
    with open("/state", "w") as f:
        f.write("%d %f" % (run, time.monotonic()))


def refreshed_display(stop_sequence, **kwargs):
    displayio.release_displays()
    bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05)
    display = epaperdisplay.EPaperDisplay(bus, b"", stop_sequence, width=64, height=32, ram_width=64,
                                          ram_height=32, write_black_ram_command=0x10,
                                          refresh_display_command=0x12, seconds_per_frame=0, **kwargs)
    display.root_group = displayio.Group()
    display.refresh()
    print("updating", display.busy)
    return display


run, ended = state()
if run in (1, 2):
    print("the clean-up waited a minute:", time.monotonic() - ended >= 60)
spi = board.SPI()
if run == 0:
    display = refreshed_display(b"", busy_pin=pin.P_07, busy_state=False)
    save(1)
elif run == 1:
    display = refreshed_display(b"\x02\x00", busy_pin=pin.P_07, busy_state=False)
    save(2)
    print("waiting for Ctrl-C")
    while True:
        time.sleep(1)
elif run == 2:
    display = refreshed_display(b"\x02\x00", refresh_time=60)
    print("bus locked", spi.try_lock())
    save(3)
    raise RuntimeError("ends with the bus locked")
