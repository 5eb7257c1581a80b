# A close on the card fails (the program holds the card's bus, so the card
# cannot write) on a record used without a mount.  The card's deinit then
# writes what the close left before the card goes: while the bus is still
# held it raises the card's error and the card goes on, and once the bus is
# free it finishes the file and ends the card.  The record's own next use
# finishes the file as well, the record kept or dropped.  Mounted read-only
# (which writes nothing), the record keeps the card: its deinit raises EBUSY
# until the volume is unmounted, and then writes the file.  Every way the
# new card object reads the file whole.
# board: sd-card 512
# board: sd-fsck
import board
import gc
import os
import sdcardio
import storage
from microcontroller import pin

DATA = "0123456789" * 300


def outcome(call):
    try:
        call()
        return "ok"
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)


def failed_close(spi):
    sd = sdcardio.SDCard(spi, pin.P_10)
    vfs = storage.VfsFat(sd)
    f = vfs.open("/f.txt", "w")
    f.write(DATA)
    spi.try_lock()
    print("  close with the bus held:", outcome(f.close))
    return sd, vfs


def whole(spi):
    sd = sdcardio.SDCard(spi, pin.P_10)
    with storage.VfsFat(sd).open("/f.txt", "r") as f:
        read = f.read()
    sd.deinit()
    return read == DATA


spi = board.SPI()
card = sdcardio.SDCard(spi, pin.P_10)
storage.VfsFat.mkfs(card)
card.deinit()

print("deinit")
sd, vfs = failed_close(spi)
print("  deinit with the bus held:", outcome(sd.deinit))
spi.unlock()
print("  deinit:", outcome(sd.deinit))
print("  whole:", whole(spi))

print("the record's next use, then deinit")
sd, vfs = failed_close(spi)
spi.unlock()
print("  its stat:", vfs.stat("/f.txt")[6])
print("  deinit:", outcome(sd.deinit))
print("  whole:", whole(spi))

print("the record dropped, then deinit")
sd, vfs = failed_close(spi)
del vfs
gc.collect()
spi.unlock()
print("  deinit:", outcome(sd.deinit))
print("  whole:", whole(spi))

print("mounted read-only, then deinit")
sd, vfs = failed_close(spi)
spi.unlock()
try:
    os.mkdir("/sd")
except OSError:
    pass
storage.mount(vfs, "/sd", readonly=True)
print("  read-only:", os.stat("/sd/f.txt")[6])
print("  deinit while mounted:", outcome(sd.deinit))
storage.umount("/sd")
print("  deinit:", outcome(sd.deinit))
print("  whole:", whole(spi))
