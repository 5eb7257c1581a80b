# The pins a display or display bus keeps inside itself (a backlight on a
# PWM channel or, with both period groups taken, on and off only; an
# e-paper busy line; an I2C display bus reset line; a memory display's chip
# select) are in use while it lives and free again once it is released, by
# release_displays or deinit, or when its construction fails.  The on/off
# backlight's track shows it lit.
# board: lib report
# board: show-track gpio_emul.11
import board
import busdisplay
import digitalio
import displayio
import epaperdisplay
import fourwire
import i2cdisplaybus
import pwmio
import sharpdisplay
from microcontroller import pin
from report import attempt


def state(p):
    try:
        digitalio.DigitalInOut(p).deinit()
        return "free"
    except ValueError as e:
        return str(e)


def four_wire():
    displayio.release_displays()
    return fourwire.FourWire(board.SPI(), command=pin.P_04)


def bus_display(**kwargs):
    return busdisplay.BusDisplay(four_wire(), b"", width=16, height=8, auto_refresh=False, **kwargs)


def epaper(**kwargs):
    return epaperdisplay.EPaperDisplay(four_wire(), b"", b"", width=16, height=8, ram_width=16, ram_height=8,
                                       write_black_ram_command=0x24, refresh_display_command=0x20, **kwargs)


display = bus_display(backlight_pin=pin.P_10)
display.brightness = 0.5
print("PWM backlight", state(pin.P_10), display.brightness)
displayio.release_displays()
print("after release_displays", state(pin.P_10))

groups = [pwmio.PWMOut(pin.P_20, frequency=1000), pwmio.PWMOut(pin.P_21, frequency=2000)]
display = bus_display(backlight_pin=pin.P_11)
display.brightness = 1
print("on/off backlight", state(pin.P_11), display.brightness)
displayio.release_displays()
print("after release_displays", state(pin.P_11))
for g in groups:
    g.deinit()

display = epaper(busy_pin=pin.P_12)
print("busy line", state(pin.P_12))
displayio.release_displays()
print("after release_displays", state(pin.P_12))

i2c = board.I2C()
bus = i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x50, reset=pin.P_13)
print("reset line", state(pin.P_13))
displayio.release_displays()
print("after release_displays", state(pin.P_13))
attempt("nobody at 0x3c with a reset line",
        lambda: i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3C, reset=pin.P_14))
print("after the failed probe", state(pin.P_14))

fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), pin.P_15, 8, 8)
print("chip select", state(pin.P_15))
fb.deinit()
print("after deinit", state(pin.P_15))
