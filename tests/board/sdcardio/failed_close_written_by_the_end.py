# A close on the card fails (the program holds the card's bus) on a record
# used without a mount, and the run ends with the card and the record still
# the program's: once with the bus free again, once dying with the bus still
# held.  The run's clean-up writes the file through the record before the
# card ends, and the card holds both files whole.
# board: sd-card 512
# board: runs 2
# board: sd-fsck
# board: sd-show /free.txt
# board: sd-show /held.txt
import board
import os
import sdcardio
import storage
from microcontroller import pin

second = "ran" in os.listdir("/")
if not second:
    open("/ran", "w").close()
spi = board.SPI()
sd = sdcardio.SDCard(spi, pin.P_10)
vfs = storage.VfsFat(sd)
f = vfs.open("/held.txt" if second else "/free.txt", "w")
f.write("0123456789" * 30)
spi.try_lock()
try:
    f.close()
except OSError as e:
    print("close with the bus held:", e)
if second:
    raise ValueError("the program dies holding the bus")
spi.unlock()
print("end of run")
