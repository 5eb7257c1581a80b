// The work of the rtc module: the clock source that the time module reads
// (a program may install any object with a datetime attribute; each soft
// reset returns to the RTC), and the clock that dates the files the drive
// writes.
#include "shared-bindings/rtc/__init__.h"

#include "py/modulehooks.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "shared-bindings/rtc/RTC.h"
#include "shared-bindings/time/__init__.h"
#include "supervisor/shared/filesystem.h"

ql_obj_t rtc_get_time_source_time(void) {
    ql_obj_t datetime = ql_load_attr(QL_STATE_VM(rtc_time_source), QL_QSTR_datetime);
    timeutils_struct_time_t tm;
    struct_time_to_tm(datetime, &tm);
    return struct_time_from_tm(&tm);
}

// Also the start-up reset, which comes before boot.py: from then on the
// drive dates its files by the board's clock.
void rtc_reset(void) {
    QL_STATE_VM(rtc_time_source) = QL_OBJ_FROM_PTR(&rtc_rtc_obj);
    filesystem_set_clock(common_hal_rtc_get_time);
}
QL_REGISTER_MODULE_HOOKS(rtc, .reset = rtc_reset);
