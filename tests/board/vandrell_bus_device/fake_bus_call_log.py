# I2CDevice and SPIDevice over buses written in Python that log every call:
# the keyword rules (an end only when given), the probe, the extra clocks,
# the lock waits, and a bus left unlocked by a failing probe, configure or
# extra-clock write.
import digitalio
from microcontroller import pin
from vandrell_bus_device.i2c_device import I2CDevice
from vandrell_bus_device.spi_device import SPIDevice
import vandrell_bus_device

class FakeBus:
    def __init__(self, present=(), busy=0, fail=None):
        self.log = []
        self.locked = False
        self.present = present
        self.busy = busy  # try_lock answers False this many times first
        self.fail = fail  # the method that raises
    def _call(self, name, *args, **kw):
        # A call's keywords arrive in a dict without order: sorted.
        self.log.append((name, args, sorted(kw.items())))
        if name == self.fail:
            raise OSError(5)
    def try_lock(self):
        if self.busy:
            self.busy -= 1
            self.log.append(("try_lock busy", (), []))
            return False
        self.locked = True
        self._call("try_lock")
        return True
    def unlock(self):
        self.locked = False
        self._call("unlock")
    def probe(self, address):
        self._call("probe", address)
        return address in self.present
    def readfrom_into(self, *args, **kw):
        self._call("readfrom_into", *args, **kw)
    def writeto(self, *args, **kw):
        self._call("writeto", *args, **kw)
    def writeto_then_readfrom(self, *args, **kw):
        self._call("writeto_then_readfrom", *args, **kw)
    def configure(self, **kw):
        self._call("configure", **kw)
    def write(self, buf):
        self._call("write", bytes(buf))

def show(label, bus):
    print(label)
    for entry in bus.log:
        print("   ", entry)
    print("    locked:", bus.locked)
    bus.log.clear()

print(vandrell_bus_device.i2c_device.__name__, vandrell_bus_device.spi_device.__name__)

bus = FakeBus(present=(0x3c,), busy=2)
dev = I2CDevice(bus, 0x13c)
show("I2CDevice(bus, 0x13c) probes 0x3c after two busy answers", bus)
buf = bytearray(6)
with dev:
    dev.readinto(buf, start=2)
    dev.readinto(buf, end=4)
    dev.write(b"abc")
    dev.write_then_readinto(b"\x01", buf, out_end=1, in_start=1)
show("transfers in a with block", bus)

for args in [(FakeBus(), 0x3c), (FakeBus(fail="probe"), 0x3c)]:
    try:
        I2CDevice(*args)
    except Exception as e:
        print(type(e).__name__, e)
    show("a failed probe", args[0])
I2CDevice(FakeBus(), 0x3c, False)
print("probe=False builds without the bus")

cs = digitalio.DigitalInOut(pin.P_04)
for extra in (0, 1, 8, 9, 255, 256):
    bus = FakeBus()
    device = SPIDevice(bus, cs, extra_clocks=extra, baudrate=250000, polarity=1)
    with device as spi:
        print("with binds the bus:", spi is bus, "cs active low:", cs.value)
    writes = [e for e in bus.log if e[0] == "write"]
    print("extra_clocks", extra, "->", len(writes), "writes; cs after:", cs.value)
    if extra == 9:
        show("the calls with extra_clocks 9", bus)

bus = FakeBus()
SPIDevice(bus, cs, cs_active_value=True)
print("cs_active_value=True drives cs high at construction:", cs.value)
with SPIDevice(bus) as spi:
    pass
show("SPIDevice without chip select", bus)
for label, fail, extra in [("configure fails", "configure", 0), ("extra clock write fails", "write", 8)]:
    bus = FakeBus(fail=fail)
    try:
        with SPIDevice(bus, cs, extra_clocks=extra):
            pass
    except OSError as e:
        print(label, "-> OSError", e.errno)
    show(label, bus)
try:
    SPIDevice(FakeBus(), chip_select=pin.P_05)
except TypeError as e:
    print("TypeError", e)
