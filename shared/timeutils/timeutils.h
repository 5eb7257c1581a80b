// Calendar helpers: seconds since 1970-01-01 00:00:00 and broken-down dates.
// Timestamps are unsigned 32-bit (1970 to early 2106); every fourth year is a
// leap year (no century rule), so 2100-02-29 exists.
#pragma once
#include <cstdint>

typedef uint32_t timeutils_timestamp_t;

struct timeutils_struct_time_t {
    uint16_t tm_year;  // full year
    uint8_t tm_mon;    // 1 to 12
    uint8_t tm_mday;   // 1 to 31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;   // Monday 0 to Sunday 6
    uint16_t tm_yday;  // 1 to 366
};

bool timeutils_is_leap_year(uint32_t year);
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);
// All fields in range.
timeutils_timestamp_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                                   uint32_t minute, uint32_t second);
// Any field values: out-of-range ones carry into the next larger field.
timeutils_timestamp_t timeutils_mktime_1970(uint32_t year, int32_t month, int32_t mday, int32_t hours,
                                            int32_t minutes, int32_t seconds);
// A FAT date and time field pair (as a directory entry holds them).  Fields a
// damaged volume may hold out of range (month 0 or 13-15, day 0 or past the
// month's end, hour 24-31, minute 60-63, seconds 60-62) are clamped to the
// nearest valid value, so every pair gives a time within the FAT range.
timeutils_timestamp_t timeutils_fat_seconds(uint16_t fdate, uint16_t ftime);
void timeutils_seconds_since_1970_to_struct_time(timeutils_timestamp_t t, timeutils_struct_time_t *tm);
