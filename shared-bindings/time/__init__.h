// The time module's shared pieces: the struct_time type and its conversions
// to and from calendar records, which the rtc module uses too, and the
// clock operations of shared-module/time.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared/timeutils/timeutils.h"

// time.struct_time: a named tuple of nine fields (tm_year, tm_mon, tm_mday,
// tm_hour, tm_min, tm_sec, tm_wday, tm_yday, tm_isdst).
extern const ql_obj_type_t &struct_time_type_obj;

// A new struct_time from the record; tm_wday and tm_yday are recomputed from
// the date (and stored back into the record), tm_isdst is -1.
ql_obj_t struct_time_from_tm(timeutils_struct_time_t *tm);
// The first eight items of a tuple or struct_time of nine, each cut to its
// field's width; TypeError for anything else.
void struct_time_to_tm(ql_obj_t t, timeutils_struct_time_t *tm);

// Milliseconds and nanoseconds since start-up.
uint64_t common_hal_time_monotonic_ms(void);
uint64_t common_hal_time_monotonic_ns(void);
// Waits while running background callbacks; returns early when an exception
// is pending.
void common_hal_time_delay_ms(uint32_t delay_ms);
