// The time stamps and volume serial numbers the FAT engine asks for.
#include <cstring>

#include "lib/fatfs/diskio.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"

namespace {

// The clock the port installed (filesystem_set_clock); null: uptime.
void (*_clock)(timeutils_struct_time_t *tm);

// A caller's time for the entries the FAT engine writes next; 0: none.
uint32_t _time_override;

// FAT stores years 1980 to 2107 in 7 bits: times outside are clamped to the
// nearest end instead of wrapping into another date.
uint32_t pack_fattime(const timeutils_struct_time_t *tm) {
    if (tm->tm_year < 1980) {
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    }
    if (tm->tm_year > 2107) {
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | (58u >> 1);
    }
    return ((uint32_t)(tm->tm_year - 1980) << 25) | ((uint32_t)tm->tm_mon << 21) | ((uint32_t)tm->tm_mday << 16) |
           ((uint32_t)tm->tm_hour << 11) | ((uint32_t)tm->tm_min << 5) | ((uint32_t)tm->tm_sec >> 1);
}

} // namespace

DWORD get_fattime(void) {
    if (_time_override != 0) {
        return _time_override;
    }
    timeutils_struct_time_t tm;
    if (_clock != nullptr) {
        _clock(&tm);
    } else {
        timeutils_seconds_since_1970_to_struct_time(946684800u + (uint32_t)(port_uptime_ms() / 1000), &tm);
    }
    return pack_fattime(&tm);
}

void filesystem_set_clock(void (*get_time)(timeutils_struct_time_t *tm)) {
    _clock = get_time;
}

void override_fattime(uint32_t time) {
    _time_override = time;
}

uint32_t fattime_from_ns(uint64_t ns) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time((uint32_t)((int64_t)ns / 1000000000), &tm);
    return pack_fattime(&tm);
}

DWORD make_volid(void) {
    uint32_t id;
    port_random_bytes(&id, sizeof(id));
    return id;
}
