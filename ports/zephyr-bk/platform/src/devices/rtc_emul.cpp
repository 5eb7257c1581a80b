// The RTC emulator "rtc" (see platform/drivers/rtc.h): the time set is kept
// as nanoseconds since 1970 together with the simulated time of the set, so
// a read adds the simulated time that passed since.  Calendar arithmetic is
// the host's (proleptic Gregorian, UTC).
#include <time.h>

#include "platform/drivers/rtc.h"
#include "platform/src/kernel_private.h"

namespace {

struct rtc_emul_data {
    bool set;
    int64_t set_ns;  // nanoseconds since 1970 at the set
    uint64_t set_at_us;
};

rtc_emul_data rtc;

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int mon) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mon == 1 && is_leap(year) ? 29 : days[mon];
}

bool valid(const rtc_time *t) {
    return t->tm_sec >= 0 && t->tm_sec <= 59 && t->tm_min >= 0 && t->tm_min <= 59 && t->tm_hour >= 0 &&
           t->tm_hour <= 23 && t->tm_mon >= 0 && t->tm_mon <= 11 && t->tm_year >= 70 && t->tm_mday >= 1 &&
           t->tm_mday <= days_in_month(t->tm_year + 1900, t->tm_mon) && t->tm_nsec >= 0 &&
           t->tm_nsec <= 999999999;
}

int rtc_emul_set_time(const struct device *dev, const struct rtc_time *timeptr) {
    if (timeptr == nullptr || !valid(timeptr)) {
        return -EINVAL;
    }
    struct tm tm = {};
    tm.tm_sec = timeptr->tm_sec;
    tm.tm_min = timeptr->tm_min;
    tm.tm_hour = timeptr->tm_hour;
    tm.tm_mday = timeptr->tm_mday;
    tm.tm_mon = timeptr->tm_mon;
    tm.tm_year = timeptr->tm_year;
    rtc.set_ns = (int64_t)timegm(&tm) * 1000000000 + timeptr->tm_nsec;
    rtc.set_at_us = z_now_us;
    rtc.set = true;
    return 0;
}

int rtc_emul_get_time(const struct device *dev, struct rtc_time *timeptr) {
    if (!rtc.set) {
        return -ENODATA;
    }
    int64_t now_ns = rtc.set_ns + (int64_t)(z_now_us - rtc.set_at_us) * 1000;
    time_t seconds = (time_t)(now_ns / 1000000000);
    struct tm tm;
    gmtime_r(&seconds, &tm);
    *timeptr = rtc_time{tm.tm_sec,  tm.tm_min,  tm.tm_hour, tm.tm_mday, tm.tm_mon,
                        tm.tm_year, tm.tm_wday, tm.tm_yday, -1,         (int)(now_ns % 1000000000)};
    return 0;
}

const rtc_driver_api rtc_emul_api = {rtc_emul_set_time, rtc_emul_get_time};

device_state rtc_emul_state;

} // namespace

extern const struct device z_dev_rtc = {"rtc", nullptr, &rtc_emul_api, &rtc_emul_state, nullptr, nullptr,
                                        INIT_PRE_KERNEL_1, 0};
