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

# Forty records kept, each over a small device of its own (more devices
# than the table keeps dropped ones for), each with a file open for reading
# and a listing, nine in ten with a file open for writing too: every
# one stays its device's user, so its reads and listing go on, a writer's
# device refuses another record, and the written files close whole.
del devices
gc.collect()
records = []
for i in range(40):
    device = RAMBlockDevice(24)
    storage.VfsFat.mkfs(device)
    record = storage.VfsFat(device)
    with record.open("/r.txt", "w") as f:
        f.write(str(i))
    written = record.open("/w.txt", "w") if i % 10 != 9 else None
    if written:
        written.write(str(i))
    records.append((device, record, written, record.open("/r.txt", "r"), record.ilistdir("/")))
answers = {}
for i, (device, record, written, read, listing) in enumerate(records):
    calls = [("read", lambda: read.read() == str(i)), ("list", lambda: next(listing)[0] in ("r.txt", "w.txt"))]
    if written:
        calls += [
            ("write", lambda: written.write("+")),
            ("another record", lambda: storage.VfsFat(device)),
            ("close", written.close),
        ]
    for what, call in calls:
        try:
            answer = call()
        except OSError as e:
            answer = "OSError " + str(e)
        answers.setdefault(what, set()).add(str(answer))
print("kept records:", sorted((what, sorted(got)) for what, got in answers.items()))
print("read back whole:", sum(r.open("/w.txt", "r").read() == "%d+" % i for i, (d, r, w, *_) in enumerate(records) if w))
