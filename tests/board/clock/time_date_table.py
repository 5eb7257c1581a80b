# The calendar side of time: localtime and its 2000-01-01 floor, mktime
# normalising out-of-range fields, struct_time's constructor and checks, and
# the argument rules of sleep.
import time


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


Y2K = (2000, 1, 1, 0, 0, 0, 0, 0, 0)
cases = (
    ("localtime 2000", lambda: time.localtime(946684800)),
    ("localtime one second early", lambda: time.localtime(946684799)),
    ("localtime float", lambda: tuple(time.localtime(1073741824.0))),
    ("localtime leap day", lambda: tuple(time.localtime(951782400))),
    ("localtime last 32-bit second", lambda: tuple(time.localtime(2147483647))),
    ("localtime beyond 32 bits", lambda: time.localtime(2**31)),
    ("localtime str", lambda: time.localtime("1")),
    ("mktime 2000", lambda: time.mktime(Y2K)),
    ("mktime month 13", lambda: time.mktime((2000, 13, 1, 0, 0, 0, 0, 0, 0)) == time.mktime((2001, 1, 1) + Y2K[3:])),
    ("mktime second -1", lambda: time.mktime((2000, 1, 1, 0, 0, -1, 0, 0, 0))),
    ("mktime month 0", lambda: time.mktime((2000, 0, 1, 0, 0, 0, 0, 0, 0))),
    ("mktime hour 48", lambda: time.mktime((2024, 2, 28, 48, 0, 0, 0, 0, 0)) - time.mktime((2024, 3, 1) + Y2K[3:])),
    ("mktime round trip", lambda: time.mktime(time.localtime(1234567890))),
    ("mktime ignores wday yday isdst", lambda: time.mktime((2000, 1, 1, 0, 0, 0, 9, 99, 1))),
    ("mktime 1999", lambda: time.mktime((1999, 12, 31, 23, 59, 59, 0, 0, 0))),
    ("mktime list", lambda: time.mktime([2000, 1, 1, 0, 0, 0, 0, 0, 0])),
    ("mktime eight items", lambda: time.mktime((2000, 1, 1, 0, 0, 0, 0, 0))),
    ("mktime int", lambda: time.mktime(5)),
    ("mktime str month", lambda: time.mktime((2000, "1", 1, 0, 0, 0, 0, 0, 0))),
    ("struct_time no calendar checks", lambda: time.struct_time((1, 2, 3, 4, 5, 6, 7, 8, 9)).tm_yday),
    ("struct_time from list", lambda: time.struct_time([2000, 1, 1, 0, 0, 0, 5, 1, -1])),
    ("struct_time eight", lambda: time.struct_time([0] * 8)),
    ("struct_time int", lambda: time.struct_time(5)),
    ("struct_time keyword", lambda: time.struct_time(seq=Y2K)),
    ("struct_time equals its tuple", lambda: time.localtime(946684800) == (2000, 1, 1, 0, 0, 0, 5, 1, -1)),
    ("struct_time index and slice", lambda: (time.localtime(946684800)[0], time.localtime(946684800)[6:])),
    ("sleep 0", lambda: time.sleep(0)),
    ("sleep -0.001", lambda: time.sleep(-0.001)),
    ("sleep -0.002", lambda: time.sleep(-0.002)),
    ("sleep 3000000", lambda: time.sleep(3000000)),
    ("sleep 2**40", lambda: time.sleep(2**40)),
    ("sleep str", lambda: time.sleep("1")),
)
for label, f in cases:
    show(label, f)
