// rtc.RTC: the singleton with its datetime and calibration properties.
#include "shared-bindings/rtc/RTC.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/time/__init__.h"

// Presents the clock as one constant object: calling RTC() allocates nothing and returns this same
// object. It holds no state beyond its type; time and calibration sit behind the common_hal_rtc
// functions, so every reference sees the same clock. A datetime passes through a
// timeutils_struct_time_t on the stack, converted by the time module's helpers in either
// direction.
const rtc_rtc_obj_t rtc_rtc_obj = {{&rtc_rtc_type}};

static ql_obj_t rtc_rtc_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // The signature allows zero arguments at least and at most, and no keywords, so passing
    // something to RTC() raises.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 0, false));
    return QL_OBJ_FROM_PTR(&rtc_rtc_obj);
}

static ql_obj_t rtc_rtc_get_datetime(ql_obj_t self_in) {
    bk_self<const rtc_rtc_obj_t>(self_in);  // the singleton: only the type is checked
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    return struct_time_from_tm(&tm);
}
static QL_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_datetime_obj, rtc_rtc_get_datetime);

static ql_obj_t rtc_rtc_set_datetime(ql_obj_t self_in, ql_obj_t datetime) {
    bk_self<const rtc_rtc_obj_t>(self_in);  // the singleton: only the type is checked
    timeutils_struct_time_t tm;
    // Conversion comes before the write: a value that struct_time_to_tm rejects raises here and
    // leaves the clock as it was.
    struct_time_to_tm(datetime, &tm);
    common_hal_rtc_set_time(&tm);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_datetime_obj, rtc_rtc_set_datetime);

// The three slots are getter, setter and deleter; None in the last means the attribute cannot be
// deleted.
static const ql_obj_property_t rtc_rtc_datetime_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&rtc_rtc_get_datetime_obj), QL_OBJ_FROM_PTR(&rtc_rtc_set_datetime_obj), ql_const_none}};

static ql_obj_t rtc_rtc_get_calibration(ql_obj_t self_in) {
    bk_self<const rtc_rtc_obj_t>(self_in);  // the singleton: only the type is checked
    return ql_obj_new_int(common_hal_rtc_get_calibration());
}
static QL_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_calibration_obj, rtc_rtc_get_calibration);

static ql_obj_t rtc_rtc_set_calibration(ql_obj_t self_in, ql_obj_t calibration) {
    bk_self<const rtc_rtc_obj_t>(self_in);  // the singleton: only the type is checked
    // The argument is converted before the port is called, so a value that is not an int raises
    // its own error first.
    common_hal_rtc_set_calibration(ql_obj_get_int(calibration));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_calibration_obj, rtc_rtc_set_calibration);

static const ql_obj_property_t rtc_rtc_calibration_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&rtc_rtc_get_calibration_obj), QL_OBJ_FROM_PTR(&rtc_rtc_set_calibration_obj),
     ql_const_none}};

static const ql_rom_map_elem_t rtc_rtc_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_datetime), QL_ROM_PTR(&rtc_rtc_datetime_obj)},
    {QL_ROM_QSTR(QL_QSTR_calibration), QL_ROM_PTR(&rtc_rtc_calibration_obj)},
};
static QL_DEFINE_CONST_DICT(rtc_rtc_locals_dict, rtc_rtc_locals_dict_table);

// The accessor flag goes with datetime and calibration, which are properties.
QL_DEFINE_CONST_OBJ_TYPE(rtc_rtc_type, QL_QSTR_RTC, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, rtc_rtc_make_new,
                         locals_dict, &rtc_rtc_locals_dict);
