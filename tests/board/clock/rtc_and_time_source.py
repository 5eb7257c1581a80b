# The RTC reads 2000-01-01 until set, keeps counting in simulated time,
# recomputes weekday and year day, and refuses impossible dates.  A program's
# own clock source replaces it for time.time() and time.localtime() until the
# next soft reboot; the RTC's time lasts across the reboot.
# board: args --port-resets=3
# board: send-after "Press any key" "\x04"
import rtc
import time

r = rtc.RTC()
if r.datetime.tm_year == 2000:
    print("never set:", r.datetime)
    print("same object:", rtc.RTC() is r)
    r.datetime = (2024, 12, 25, 10, 30, 0, 0, 0, 0)
    print("set:", r.datetime)
    time.sleep(61)
    print("61 s later:", r.datetime[:5], time.time() == time.mktime(r.datetime))
    for label, value in (("Feb 30", (2023, 2, 30, 0, 0, 0, 0, 0, 0)), ("list", [2024] * 9),
                         ("eight", (2024, 1, 1, 0, 0, 0, 0, 0))):
        try:
            r.datetime = value
        except Exception as e:
            print(label, type(e).__name__, e)
    for f in (lambda: r.calibration, lambda: setattr(r, "calibration", 1), lambda: rtc.RTC(1)):
        try:
            f()
        except Exception as e:
            print(type(e).__name__, e)

    class Clock:
        # A wrong weekday and year day: localtime() recomputes them.
        datetime = (2030, 6, 15, 8, 0, 0, 0, 0, -1)

    rtc.set_time_source(Clock())
    print("own source:", time.localtime(), time.time() == time.mktime(Clock.datetime))
    for source in (object(), type("Listed", (), {"datetime": [2030] * 9})()):
        rtc.set_time_source(source)
        try:
            time.time()
        except Exception as e:
            print(type(e).__name__, e)
    rtc.set_time_source(Clock())
else:
    # The wait for the key lets an unknown stretch of simulated time pass.
    print("after the soft reboot the RTC is the source again:", time.localtime()[0],
          abs(time.time() - time.mktime(r.datetime)) <= 1)
