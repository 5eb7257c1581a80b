// Calendar conversions for the FAT time stamps, the RTC and the time module.
#include "shared/timeutils/timeutils.h"

namespace {

// Days before the first of each month in a common year.
const uint16_t days_since_jan1[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Month lengths from March to February of a leap year: counting from March
// puts the leap day at the end of the year.
const uint8_t days_in_month_from_march[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

// Floor division and the matching remainder, for carrying negative fields.
int32_t floor_div(int32_t a, int32_t b) {
    int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

bool timeutils_is_leap_year(uint32_t year) {
    return year % 4 == 0;
}

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    uint32_t days = days_since_jan1[month] - days_since_jan1[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        days++;
    }
    return days;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day) {
    uint32_t yday = day + days_since_jan1[month - 1];
    if (month >= 3 && timeutils_is_leap_year(year)) {
        yday++;
    }
    return yday;
}

timeutils_timestamp_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                                   uint32_t minute, uint32_t second) {
    uint32_t days = (year - 1970) * 365 + (year - 1969) / 4 + timeutils_year_day(year, month, day) - 1;
    return second + 60 * minute + 3600 * hour + 86400 * days;
}

timeutils_timestamp_t timeutils_fat_seconds(uint16_t fdate, uint16_t ftime) {
    auto clamp = [](uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    uint32_t year = 1980 + (fdate >> 9);
    uint32_t month = clamp((fdate >> 5) & 15, 1, 12);
    uint32_t day = clamp(fdate & 31, 1, timeutils_days_in_month(year, month));
    return timeutils_seconds_since_1970(year, month, day, clamp(ftime >> 11, 0, 23), clamp((ftime >> 5) & 63, 0, 59),
                                        clamp(2 * (ftime & 31), 0, 59));
}

timeutils_timestamp_t timeutils_mktime_1970(uint32_t year, int32_t month, int32_t mday, int32_t hours,
                                            int32_t minutes, int32_t seconds) {
    minutes += floor_div(seconds, 60);
    seconds -= 60 * floor_div(seconds, 60);
    hours += floor_div(minutes, 60);
    minutes -= 60 * floor_div(minutes, 60);
    mday += floor_div(hours, 24);
    hours -= 24 * floor_div(hours, 24);
    // Months counted from 0 so that the carry is one floor division.
    int32_t month0 = month - 1;
    year += floor_div(month0, 12);
    month = month0 - 12 * floor_div(month0, 12) + 1;
    while (mday < 1) {
        if (--month == 0) {
            month = 12;
            year--;
        }
        mday += (int32_t)timeutils_days_in_month(year, month);
    }
    while ((uint32_t)mday > timeutils_days_in_month(year, month)) {
        mday -= (int32_t)timeutils_days_in_month(year, month);
        if (++month == 13) {
            month = 1;
            year++;
        }
    }
    return timeutils_seconds_since_1970(year, month, mday, hours, minutes, seconds);
}

void timeutils_seconds_since_1970_to_struct_time(timeutils_timestamp_t t, timeutils_struct_time_t *tm) {
    uint32_t days = t / 86400;
    uint32_t secs = t % 86400;
    tm->tm_hour = secs / 3600;
    tm->tm_min = secs / 60 % 60;
    tm->tm_sec = secs % 60;
    tm->tm_wday = (days + 3) % 7;  // 1970-01-01 was a Thursday
    // Count from 1968-03-01, the start of a four-year cycle ending in a leap day.
    uint32_t d = days + 671;
    uint32_t cycles = d / 1461;
    uint32_t r = d % 1461;
    uint32_t years = r / 365;
    if (years == 4) {
        years = 3;  // the leap day closing the cycle
    }
    uint32_t year = 1968 + 4 * cycles + years;
    r -= 365 * years;
    uint32_t month = 0;
    while (r >= days_in_month_from_march[month]) {
        r -= days_in_month_from_march[month];
        month++;
    }
    tm->tm_mday = r + 1;
    if (month >= 10) {
        // January and February belong to the next year.
        year++;
        month -= 10;
    } else {
        month += 2;
    }
    tm->tm_year = year;
    tm->tm_mon = month + 1;
    tm->tm_yday = timeutils_year_day(year, tm->tm_mon, tm->tm_mday);
}
