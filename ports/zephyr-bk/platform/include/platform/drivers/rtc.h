// The real-time clock interface: broken-down time read and set.
//
// The board's clock is "rtc", an emulator that counts simulated time from
// the moment it was set (it never runs before that).  It lives in the
// process: a reset (the process re-executing) loses it.
#pragma once
#include <cerrno>
#include <cstdint>

#include "platform/device.h"

// The fields of struct tm, plus nanoseconds.
struct rtc_time {
    int tm_sec;    // 0 to 59
    int tm_min;    // 0 to 59
    int tm_hour;   // 0 to 23
    int tm_mday;   // 1 to 31
    int tm_mon;    // 0 to 11
    int tm_year;   // years since 1900
    int tm_wday;   // 0 to 6, Sunday 0 (written: ignored)
    int tm_yday;   // 0 to 365 (written: ignored)
    int tm_isdst;  // always -1 when read (written: ignored)
    int tm_nsec;   // 0 to 999999999
};

struct rtc_driver_api {
    int (*set_time)(const struct device *dev, const struct rtc_time *timeptr);
    int (*get_time)(const struct device *dev, struct rtc_time *timeptr);
};

inline const struct rtc_driver_api *z_rtc_api(const struct device *dev) {
    return static_cast<const struct rtc_driver_api *>(dev->api);
}
// 0, or -EINVAL for a field out of range or a date before 1970.
inline int rtc_set_time(const struct device *dev, const struct rtc_time *timeptr) {
    return z_rtc_api(dev)->set_time(dev, timeptr);
}
// 0, or -ENODATA while the clock was never set.
inline int rtc_get_time(const struct device *dev, struct rtc_time *timeptr) {
    return z_rtc_api(dev)->get_time(dev, timeptr);
}
