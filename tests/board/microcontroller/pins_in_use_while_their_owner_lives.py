# Every object built from pins holds each of them while it lives: a
# DigitalInOut on any of its pins is refused with "<pin> in use".  Its
# release (deinit, or release_displays for a display bus) frees them all,
# and a construction that fails keeps none.  The one exception is the SPI
# device: its pins never count as in use.
# board: lib pins
import async_spi
import audiobusio
import bitbangio
import board
import busio
import displayio
import fourwire
import i2cdisplaybus
import keypad
import keypad_demux
import pwmio
import rotaryio
import sdcardio
import sharpdisplay
import touchio
from analogio import AnalogIn, AnalogOut
from microcontroller import pin as p
from pins import states

P1, P2, P3, P4, P5, P6 = p.P_01, p.P_02, p.P_03, p.P_04, p.P_05, p.P_06


def deinit(obj):
    obj.deinit()


def release(obj):
    displayio.release_displays()


def shift_register_keys():
    return keypad.ShiftRegisterKeys(clock=P1, data=P2, latch=P3, key_count=8, value_when_pressed=True)


# (what, its pins, how to build it, how to release it)
cases = (
    ("busio.SPI", (P1, P2, P3), lambda: busio.SPI(P1, MOSI=P2, MISO=P3), deinit),
    ("async_spi.SPI", (P1, P3), lambda: async_spi.SPI(P1, MISO=P3), deinit),
    ("busio.I2C", (P1, P2), lambda: busio.I2C(P1, P2), deinit),
    ("busio.UART", (P1, P2, P3, P4), lambda: busio.UART(P1, P2, rts=P3, cts=P4), deinit),
    ("bitbangio.SPI", (P1, P2, P3), lambda: bitbangio.SPI(P1, MOSI=P2, MISO=P3), deinit),
    ("bitbangio.I2C", (P1, P2), lambda: bitbangio.I2C(P1, P2), deinit),
    ("PWMOut", (P4,), lambda: pwmio.PWMOut(P4), deinit),
    ("AnalogIn", (P1,), lambda: AnalogIn(P1), deinit),
    ("AnalogOut", (P4,), lambda: AnalogOut(P4), deinit),
    ("IncrementalEncoder", (P1, P2), lambda: rotaryio.IncrementalEncoder(P1, P2), deinit),
    ("TouchIn", (P4,), lambda: touchio.TouchIn(P4), deinit),
    ("Keys", (P1, P2), lambda: keypad.Keys((P1, P2), value_when_pressed=False), deinit),
    ("KeyMatrix", (P1, P2, P3), lambda: keypad.KeyMatrix((P1, P2), (P3,)), deinit),
    ("ShiftRegisterKeys", (P1, P2, P3), shift_register_keys, deinit),
    ("DemuxKeyMatrix", (P1, P2, P3), lambda: keypad_demux.DemuxKeyMatrix((P1, P2), (P3,)), deinit),
    ("FourWire", (P4, P5, P6),
     lambda: fourwire.FourWire(board.SPI(), command=P4, chip_select=P5, reset=P6), release),
    ("I2CDisplayBus", (P6,), lambda: i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x50, reset=P6),
     release),
    ("SharpMemoryFramebuffer", (P5,), lambda: sharpdisplay.SharpMemoryFramebuffer(board.SPI(), P5, 8, 8), deinit),
    ("SDCard, no card", (P5,), lambda: sdcardio.SDCard(board.SPI(), P5), deinit),
    ("I2SOut", (P1, P2, P3, P4), lambda: audiobusio.I2SOut(P1, P2, P3, main_clock=P4), deinit),
)
for what, pins, make, free in cases:
    try:
        obj = make()
    except Exception as e:
        print(what, "refused:", type(e).__name__, e, "| then", states(pins))
        continue
    held = states(pins)
    free(obj)
    print(what, "holds", held, "| then", states(pins))
