// rtc.RTC: the board's real-time clock, one constant object.
#pragma once
#include "py/obj.h"
#include "shared-bindings/util/record_type.h"
#include "shared/timeutils/timeutils.h"

struct rtc_rtc_obj_t {
    ql_obj_base_t base;
};

extern const ql_obj_type_t rtc_rtc_type;
BK_TYPE_OF(rtc_rtc_obj_t, rtc_rtc_type);
extern const rtc_rtc_obj_t rtc_rtc_obj;

// The port's clock.  A clock never set reads 2000-01-01 00:00:00; weekday
// and day of year are derived from the date.  Device errors raise OSError.
void common_hal_rtc_get_time(timeutils_struct_time_t *tm);
void common_hal_rtc_set_time(timeutils_struct_time_t *tm);
// NotImplementedError on this board.
int common_hal_rtc_get_calibration(void);
void common_hal_rtc_set_calibration(int calibration);
