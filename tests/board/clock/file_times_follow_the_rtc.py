# The drive dates what it writes by the board's real-time clock: a file
# written after the clock is set carries that time (to FAT's two seconds),
# and so does one written again after the clock moves.
import os
import rtc
import time

clock = rtc.RTC()
for when in ((2031, 5, 6, 7, 8, 10, 0, 0, 0), (2037, 12, 31, 23, 59, 58, 0, 0, 0)):
    clock.datetime = when
    with open("/dated.txt", "w") as f:
        f.write("x")
    print(time.localtime(os.stat("/dated.txt")[8])[:6])
os.remove("/dated.txt")
