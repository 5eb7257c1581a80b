// The rtc module: the RTC type and the choice of the clock source that the
// time module reads (a program may install any object with a datetime
// attribute; each soft reset returns to the RTC).
#include "shared-bindings/rtc/__init__.h"

#include "py/objdict.h"
#include "py/modulehooks.h"
#include "py/objmodule.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "shared-bindings/rtc/RTC.h"
#include "shared-bindings/time/__init__.h"
#include "shared-bindings/util/kit.h"

ql_obj_t rtc_get_time_source_time(void) {
    ql_obj_t datetime = ql_load_attr(QL_STATE_VM(rtc_time_source), QL_QSTR_datetime);
    timeutils_struct_time_t tm;
    struct_time_to_tm(datetime, &tm);
    return struct_time_from_tm(&tm);
}

void rtc_reset(void) {
    QL_STATE_VM(rtc_time_source) = QL_OBJ_FROM_PTR(&rtc_rtc_obj);
}
QL_REGISTER_MODULE_HOOKS(rtc, .reset = rtc_reset);

static ql_obj_t rtc_set_time_source(ql_obj_t source) {
    QL_STATE_VM(rtc_time_source) = source;
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(rtc_set_time_source_obj, rtc_set_time_source);

static const ql_rom_map_elem_t rtc_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_rtc)},
    {QL_ROM_QSTR(QL_QSTR_set_time_source), QL_ROM_PTR(&rtc_set_time_source_obj)},
    {QL_ROM_QSTR(QL_QSTR_RTC), QL_ROM_PTR(&rtc_rtc_type)},
};
BK_DEFINE_MODULE(rtc, rtc_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_rtc, ql_module_rtc);
