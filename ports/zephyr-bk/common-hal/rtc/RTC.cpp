// The board's real-time clock over the RTOS RTC emulator "rtc".
#include "shared-bindings/rtc/RTC.h"

#include "platform/drivers/rtc.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/runtime.h"
#include "py/translate.h"

namespace {

// Converts between the RTOS clock's broken-down time and the timeutils form, looking the device up
// on each call. A clock with no time yet reads as this constant instead of raising an error; other
// driver errors are raised.
constexpr timeutils_timestamp_t kNeverSetSeconds = 946684800;  // 2000-01-01 00:00:00

const struct device *rtc_device(void) {
    const struct device *dev = device_get_binding("rtc");
    if (dev == nullptr) {
        raise_zephyr_error(-ENODEV);
    }
    return dev;
}

} // namespace

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    struct rtc_time t;
    int ret = rtc_get_time(rtc_device(), &t);
    if (ret == -ENODATA) {
        timeutils_seconds_since_1970_to_struct_time(kNeverSetSeconds, tm);
        return;
    }
    // Returns normally for 0, so the conversion below runs only on a valid time.
    raise_zephyr_error(ret);
    // The RTOS counts years from 1900 and months from 0: 124 and 0 become 2024 and 1. Setting the
    // time does the reverse.
    uint32_t year = (uint32_t)(t.tm_year + 1900);
    uint32_t month = (uint32_t)(t.tm_mon + 1);
    timeutils_seconds_since_1970_to_struct_time(
        timeutils_seconds_since_1970(year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec), tm);
}

void common_hal_rtc_set_time(timeutils_struct_time_t *tm) {
    struct rtc_time t = {};
    t.tm_sec = tm->tm_sec;
    t.tm_min = tm->tm_min;
    t.tm_hour = tm->tm_hour;
    t.tm_mday = tm->tm_mday;
    t.tm_mon = tm->tm_mon - 1;
    t.tm_year = tm->tm_year - 1900;
    raise_zephyr_error(rtc_set_time(rtc_device(), &t));
}

int common_hal_rtc_get_calibration(void) {
    ql_raise_NotImplementedError_varg(QL_MSG(q_alone), QL_QSTR_calibration);
}

void common_hal_rtc_set_calibration(int calibration) {
    ql_raise_NotImplementedError_varg(QL_MSG(q_alone), QL_QSTR_calibration);
}
