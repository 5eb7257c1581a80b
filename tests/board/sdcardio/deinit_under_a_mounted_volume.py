# The card deinitialised under its own mounted volume: with a file still
# open for writing the deinit is refused (EBUSY) and the card goes on, so the
# file's bytes reach the card when it closes.  With only a reader open, or
# nothing, the deinit writes back what the volume holds and ends the reader;
# a new card object over the same card then mounts and reads every file.
# board: sd-card 512
# board: sd-fsck
# board: sd-show /log.txt
import board
import os
import sdcardio
import storage
from microcontroller import pin


def mount():
    sd = sdcardio.SDCard(board.SPI(), pin.P_10)
    storage.mount(storage.VfsFat(sd), "/sd")
    return sd


def outcome(call):
    try:
        call()
        return "ok"
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)


sd = mount()
log = open("/sd/log.txt", "a")
log.write("w" * 700)
print("deinit with a writer open:", outcome(sd.deinit))
log.write("!")
log.close()
print("size after close:", os.stat("/sd/log.txt")[6])

reader = open("/sd/log.txt")
os.mkdir("/sd/sub")
print("deinit with a reader open:", outcome(sd.deinit))
print("reader after:", outcome(lambda: reader.read(10)))
print("close the reader:", outcome(reader.close))
storage.umount("/sd")

sd = mount()
print("new card:", sorted(os.listdir("/sd")), os.stat("/sd/log.txt")[6])
with open("/sd/log.txt", "a") as f:
    f.write("z" * 300)
print("deinit with nothing open:", outcome(sd.deinit))
storage.umount("/sd")
sd = mount()
print("again:", os.stat("/sd/log.txt")[6])
storage.umount("/sd")
sd.deinit()
