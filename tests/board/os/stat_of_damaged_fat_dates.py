# A FAT directory entry may hold a date or time field out of range (month 0
# or 13-15, day 0 or past the month's end, hour 24-31, minute 60-63, seconds
# 60-62): any drive image or SD card can.  os.stat clamps each field to the
# nearest valid value instead of reading past the calendar tables.
# board: lib ram_block_device
import os
import storage
import time

from ram_block_device import RAMBlockDevice


bdev = RAMBlockDevice(128)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
with open("/sd/a.txt", "w") as f:
    f.write("a")
storage.umount("/sd")
entry = bytes(bdev.data).find(b"A       TXT")


def stat_with(year, month, day, hour, minute, second_field):
    # Rewrites the entry's modification date and time, then mounts afresh so
    # that nothing cached hides the change.
    date = (year - 1980) << 9 | month << 5 | day
    tm = hour << 11 | minute << 5 | second_field
    bdev.data[entry + 22:entry + 26] = bytes([tm & 255, tm >> 8, date & 255, date >> 8])
    storage.mount(storage.VfsFat(bdev), "/sd")
    try:
        return time.localtime(os.stat("/sd/a.txt")[8])[:6]
    finally:
        storage.umount("/sd")


cases = [
    ("valid", (2024, 3, 15, 12, 30, 10)),
    ("month 0", (2024, 0, 15, 12, 30, 10)),
    ("month 13", (2024, 13, 15, 12, 30, 10)),
    ("month 15, day 31", (2024, 15, 31, 0, 0, 0)),
    ("day 0", (2024, 6, 0, 0, 0, 0)),
    ("February 31, leap year", (2024, 2, 31, 0, 0, 0)),
    ("February 30, common year", (2023, 2, 30, 0, 0, 0)),
    ("April 31", (2023, 4, 31, 0, 0, 0)),
    ("hour 31, minute 63, seconds 62", (2000, 1, 1, 31, 63, 31)),
    ("month, day and time all zero", (2000, 0, 0, 0, 0, 0)),
]
for name, fields in cases:
    print(name, "->", stat_with(*fields))
