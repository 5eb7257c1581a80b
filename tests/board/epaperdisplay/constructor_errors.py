# The e-paper constructor's errors; those found after the display slot is
# claimed leave it empty.
import board
import displayio
import epaperdisplay
import fourwire
from microcontroller import pin

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04)


def make(start=b"", stop=b"", **kwargs):
    args = dict(width=16, height=8, ram_width=16, ram_height=8, write_black_ram_command=0x24,
                refresh_display_command=0x20)
    args.update(kwargs)
    return epaperdisplay.EPaperDisplay(bus, start, stop, **args)


for label, call in [
    ("start not a buffer", lambda: make(start=5)),
    ("busy pin taken", lambda: make(busy_pin=pin.P_04)),
    ("rotation 45", lambda: make(rotation=45)),
    ("not a display bus", lambda: epaperdisplay.EPaperDisplay(board.SPI(), b"", b"", width=8, height=8,
                                                               ram_width=8, ram_height=8, write_black_ram_command=0x24,
                                                               refresh_display_command=0x20)),
    ("refresh_time text", lambda: make(refresh_time="x")),
    ("colour command text", lambda: make(write_color_ram_command="x")),
    ("refresh command text", lambda: make(refresh_display_command="x")),
    ("refresh command float", lambda: make(refresh_display_command=1.5)),
    ("start entry cut short", lambda: make(start=b"\x12\x02\x00")),
    ("stop delay byte missing", lambda: make(stop=b"\x10\x80")),
    ("two-byte length missing", lambda: make(start=b"\x12\x00", two_byte_sequence_length=True)),
]:
    try:
        make_result = call()
        print(label, "-> made")
    except Exception as e:
        print(label, "->", type(e).__name__, e)
display = make()
print("slot still free", display.width, display.height)
try:
    make()
except RuntimeError as e:
    print("second display ->", e)
try:
    display.update_refresh_mode(b"\x01\x05")
except ValueError as e:
    print("refresh mode cut short ->", e)
