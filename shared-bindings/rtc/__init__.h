// The rtc module: the clock source behind time.time() and time.localtime().
#pragma once
#include "py/obj.h"

// A new struct_time of the clock source's current time (its datetime
// attribute, checked as struct_time_to_tm checks).
ql_obj_t rtc_get_time_source_time(void);
// The soft-reset hook: the RTC object is the clock source again.
void rtc_reset(void);
