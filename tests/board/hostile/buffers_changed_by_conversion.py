# Entry points that take a buffer beside a number: each gets a number whose
# __float__ or __int__ changes that buffer while it is converted (empties it,
# or fills it with bytes that are not a valid sequence).  Each must read the
# buffer as the hook left it, end with its result or an exception, and the
# board goes on.
# board: lib report
# board: peer tcp-echo ECHO_PORT
import board
import displayio
import epaperdisplay
import fourwire
import hostnetwork
import socketpool
from microcontroller import pin
from report import attempt

displayio.release_displays()


class Changer:
    """A number that puts `replacement` into its buffer when converted."""

    def __init__(self, target, replacement=b"", value=1):
        self.target = target
        self.replacement = replacement
        self.value = value

    def __int__(self):
        self.target[:] = self.replacement
        return self.value

    def __float__(self):
        self.target[:] = self.replacement
        return float(self.value)

    __index__ = __int__


# A valid sequence: two commands, no data.  A bad one claims 127 data
# bytes; the longer one makes the buffer move.  A buffer that starts bad and
# is emptied must be read empty, one that starts good and is made bad, bad.
GOOD = b"\x01\x00\x02\x00"
BAD = b"\x01\x7f\x00\x00"
CHANGES = (("emptied", BAD, b""), ("made bad", GOOD, BAD + bytes(12)))


def display(start=GOOD, stop=b"", **kwargs):
    args = dict(width=16, height=8, ram_width=16, ram_height=8, write_black_ram_command=0x24,
                refresh_display_command=0x20)
    args.update(kwargs)
    bus = fourwire.FourWire(board.SPI(), command=pin.P_04)
    return epaperdisplay.EPaperDisplay(bus, start, stop, **args)


# release_displays() lets the bus go with the display: each makes its own.
def make(**kwargs):
    try:
        return "made " + type(display(**kwargs)).__name__
    finally:
        displayio.release_displays()


def refresh_mode(start, seconds_per_frame):
    try:
        display().update_refresh_mode(start, seconds_per_frame)
        return "updated"
    finally:
        displayio.release_displays()


def with_hook(build, initial, replacement):
    """build(buffer, number) where converting the number changes the buffer."""
    target = bytearray(initial)
    return build(target, Changer(target, replacement)), bytes(target)


pool = socketpool.SocketPool(hostnetwork.HostNetwork())
sock = pool.socket()
sock.connect(("127.0.0.1", ECHO_PORT))


def recv_into(target, number):
    sock.sendall(b"abcd")
    return sock.recv_into(target, number)


TABLE = (
    ("start, refresh_time", lambda t, n: make(start=t, refresh_time=n)),
    ("stop, seconds_per_frame", lambda t, n: make(stop=t, seconds_per_frame=n)),
    ("start, start_up_time", lambda t, n: make(start=t, start_up_time=n)),
    ("stop, colour command", lambda t, n: make(stop=t, write_color_ram_command=n)),
    ("start, refresh command", lambda t, n: make(start=t, refresh_display_command=n)),
    ("update_refresh_mode", refresh_mode),
    ("recv_into nbytes", lambda t, n: recv_into(t, Changer(t, n.replacement, 4))),
)
for name, build in TABLE:
    for change, initial, replacement in CHANGES:
        attempt(name + " " + change, lambda: with_hook(build, initial, replacement))
sock.close()
print("after", make(start=bytearray(GOOD)), displayio.BRASSWICK_TERMINAL is not None)
