# A record used without a mount over an image file on a mounted volume that
# is itself over an image file on the drive holds a failed close when the
# run ends, the record dropped: the run's clean-up writes that file through
# the record before the image it writes closes and before the volume that
# holds the image is unmounted, and the next run reads it whole.
# board: lib file_block_device
# board: lib failing_block_device
# board: runs 2
# board: fsck
import gc, os, storage
from file_block_device import FileBlockDevice
from failing_block_device import Failing, fail_close

DATA = "0123456789" * 200
try:
    os.mkdir("/v")
except OSError:
    pass
if "outer.bin" in os.listdir("/"):
    storage.mount(storage.VfsFat(FileBlockDevice(open("/outer.bin", "rb"), 96)), "/v", readonly=True)
    with storage.VfsFat(FileBlockDevice(open("/v/inner.bin", "rb"), 24)).open("/f.txt", "r") as f:
        print("next run:", f.read() == DATA)
    raise SystemExit
with open("/outer.bin", "wb") as f:
    f.write(bytes(96 * 512))
outer = FileBlockDevice(open("/outer.bin", "r+b"), 96)
storage.VfsFat.mkfs(outer)
storage.mount(storage.VfsFat(outer), "/v")
with open("/v/inner.bin", "wb") as f:
    f.write(bytes(24 * 512))
inner = Failing(FileBlockDevice(open("/v/inner.bin", "r+b"), 24))
storage.VfsFat.mkfs(inner)
print("close:", fail_close(storage.VfsFat(inner), inner, "/f.txt", DATA))
del inner, outer
gc.collect()
print("end of run")
