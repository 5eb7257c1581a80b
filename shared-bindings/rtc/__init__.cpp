// The rtc module: the RTC type and the choice of the clock source that the
// time module reads (shared-module/rtc/__init__.cpp keeps it).
#include "shared-bindings/rtc/__init__.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "shared-bindings/rtc/RTC.h"
#include "shared-bindings/util/kit.h"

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
