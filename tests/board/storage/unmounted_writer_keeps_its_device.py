# A record used without a mount that has a file open for writing holds its
# device as a mounted one does: another record over the device, a mount or
# format of it, and the card's deinit are refused (OSError EBUSY) until the
# file closes, so the file's bytes reach the card whole.  The table of the
# devices' last records keeps a live record's entry over those of dropped
# devices: after many devices used and dropped, the device's last record
# still reads and writes.
# board: sd-card 1024
# board: sd-fsck
# board: sd-show /held.txt
# board: lib report
# board: lib ram_block_device
import board
import gc
import storage
import sdcardio
from microcontroller import pin
from ram_block_device import RAMBlockDevice
from report import attempt

sd = sdcardio.SDCard(board.SPI(), pin.P_10)
first = storage.VfsFat(sd)
held = first.open("/held.txt", "w")
held.write("h" * 900)
for what, call in (
    ("another record:", lambda: storage.VfsFat(sd)),
    ("mount:", lambda: storage.mount(storage.VfsFat(sd), "/sd")),
    ("mkfs:", lambda: storage.VfsFat.mkfs(sd)),
    ("card deinit:", sd.deinit),
):
    attempt(what, call)
held.write("!")
held.close()
second = storage.VfsFat(sd)
attempt("after close, another record lists:", lambda: sorted(n for n, *_ in second.ilistdir("/")))

# Forty other devices, kept, over one small volume; their records dropped.
devices = [RAMBlockDevice(64)]
storage.VfsFat.mkfs(devices[0])
for i in range(40):
    devices.append(RAMBlockDevice(0))
    devices[-1].data = devices[0].data
    storage.VfsFat(devices[-1]).stat("/")
    gc.collect()
attempt("after 40 devices, the card's last record reads:", lambda: len(second.open("/held.txt", "r").read()))
attempt("and the one before it:", lambda: first.open("/held.txt", "r"))
sd.deinit()

# Forty records, each writing a file on a small device of its own, more
# than the table keeps dropped devices for: every one still holds its device
# and closes its file whole.
del devices
gc.collect()
writers = []
for i in range(40):
    device = RAMBlockDevice(24)
    storage.VfsFat.mkfs(device)
    record = storage.VfsFat(device)
    f = record.open("/w.txt", "w")
    f.write(str(i))
    writers.append((device, record, f))
refused = 0
for i, (device, record, f) in enumerate(writers):
    f.write("+")
    try:
        storage.VfsFat(device)
    except OSError:
        refused += 1
print("records refused beside a writer:", refused)
for device, record, f in writers:
    f.close()
print("read back whole:", sum(record.open("/w.txt", "r").read() == "%d+" % i for i, (device, record, f) in enumerate(writers)))
