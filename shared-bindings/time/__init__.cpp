// The time module: the monotonic clock in seconds and nanoseconds, sleep,
// and wall-clock time from the rtc module's clock source with its
// conversions between seconds since 1970 and struct_time.  Times before
// 2000-01-01 are refused; there are no time zones.
#include "shared-bindings/time/__init__.h"


#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/rtc/__init__.h"
#include "shared-bindings/util/kit.h"

namespace {

// 30 years of 365 days plus the 7 leap days of 1972 to 1996 make 10957 days, times 86400 s.
// localtime tests against this count, while mktime applies the same limit through the year.
constexpr ql_int_t kEarliestSeconds = 946684800;  // 2000-01-01 00:00:00
// Sizes the type's storage and the field list and is the length demanded of every input sequence,
// so they can't drift apart.
constexpr size_t kStructTimeFields = 9;

// The struct_time type: a named-tuple record with nine field names, in
// static storage, filled before main.
alignas(ql_obj_namedtuple_type_t) uint8_t
    struct_time_storage[sizeof(ql_obj_namedtuple_type_t) + kStructTimeFields * sizeof(qstr)];

ql_obj_namedtuple_type_t *struct_time_record(void) {
    return reinterpret_cast<ql_obj_namedtuple_type_t *>(struct_time_storage);
}

// struct_time(seq): seq a tuple or list of nine items, stored unchecked.
ql_obj_t struct_time_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // Exactly one positional argument and no keywords.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    ql_obj_items_t items = ql_obj_get_items(args[0]);
    size_t len = items.size();
    ql_arg_validate_length(len, kStructTimeFields, QL_QSTR_value);
    // The nine items are passed on as nine positional arguments, one for each field of the named
    // tuple.
    return ql_obj_namedtuple_make_new(type, len, 0, items.data());
}

// Fills the static record: the field count and names go in first, then the type part is
// initialised with the one-sequence constructor above. It returns an int only so that it can serve
// as an initialiser.
int struct_time_init(void) {
    static const qstr fields[kStructTimeFields] = {QL_QSTR_tm_year, QL_QSTR_tm_mon,  QL_QSTR_tm_mday,
                                                   QL_QSTR_tm_hour, QL_QSTR_tm_min,  QL_QSTR_tm_sec,
                                                   QL_QSTR_tm_wday, QL_QSTR_tm_yday, QL_QSTR_tm_isdst};
    ql_obj_namedtuple_type_t *o = struct_time_record();
    o->n_fields = kStructTimeFields;
    for (size_t i = 0; i < kStructTimeFields; i++) {
        o->fields[i] = fields[i];
    }
    ql_obj_namedtuple_init_type(o, QL_QSTR_struct_time, struct_time_make_new);
    return 0;
}
// The value is of no interest; defining the constant is what makes the initialisation run.
const int struct_time_ready = struct_time_init();

// The items of a tuple or struct_time of nine.
ql_obj_items_t struct_time_items(ql_obj_t t) {
    // A plain tuple skips the type check and anything else must be a struct_time, so a list is
    // refused here even though the struct_time constructor takes one. The length test below
    // matters for plain tuples, which can have any size.
    if (!ql_obj_is_type(t, &ql_type_tuple)) {
        ql_arg_validate_type(t, &struct_time_type_obj, QL_QSTR_value);
    }
    ql_obj_items_t items = ql_obj_get_items(t);
    size_t len = items.size();
    if (len != kStructTimeFields) {
        ql_raise_TypeError_varg(QL_MSG(function_takes_n_positional_arguments_but_m_were_given),
                                (int)kStructTimeFields, (int)len);
    }
    return items;
}

} // namespace

// Refers to the storage itself, not to a copy, so users of this name see the record that
// struct_time_init fills.
const ql_obj_type_t &struct_time_type_obj = *reinterpret_cast<ql_obj_type_t *>(struct_time_storage);

// Values are cut, not range-checked: an hour of 256 becomes 0 in its 8-bit field. The day of the
// year needs 16 bits because it can exceed 255. The ninth item, tm_isdst, must be present but is
// not read.
void struct_time_to_tm(ql_obj_t t, timeutils_struct_time_t *tm) {
    ql_obj_items_t items = struct_time_items(t);
    tm->tm_year = (uint16_t)ql_obj_get_int(items[0]);
    tm->tm_mon = (uint8_t)ql_obj_get_int(items[1]);
    tm->tm_mday = (uint8_t)ql_obj_get_int(items[2]);
    tm->tm_hour = (uint8_t)ql_obj_get_int(items[3]);
    tm->tm_min = (uint8_t)ql_obj_get_int(items[4]);
    tm->tm_sec = (uint8_t)ql_obj_get_int(items[5]);
    tm->tm_wday = (uint8_t)ql_obj_get_int(items[6]);
    tm->tm_yday = (uint16_t)ql_obj_get_int(items[7]);
}

// Turns the date into seconds and back to obtain the weekday and day of the year; 2000-01-01
// 00:00:00, for example, passes through 946684800. Only those two fields are copied from the
// result, so the others keep the caller's values.
ql_obj_t struct_time_from_tm(timeutils_struct_time_t *tm) {
    timeutils_struct_time_t recomputed;
    timeutils_seconds_since_1970_to_struct_time(
        timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec),
        &recomputed);
    tm->tm_wday = recomputed.tm_wday;
    tm->tm_yday = recomputed.tm_yday;
    ql_obj_t items[kStructTimeFields] = {
        QL_OBJ_NEW_SMALL_INT(tm->tm_year), QL_OBJ_NEW_SMALL_INT(tm->tm_mon),  QL_OBJ_NEW_SMALL_INT(tm->tm_mday),
        QL_OBJ_NEW_SMALL_INT(tm->tm_hour), QL_OBJ_NEW_SMALL_INT(tm->tm_min),  QL_OBJ_NEW_SMALL_INT(tm->tm_sec),
        QL_OBJ_NEW_SMALL_INT(tm->tm_wday), QL_OBJ_NEW_SMALL_INT(tm->tm_yday), QL_OBJ_NEW_SMALL_INT(-1),
    };
    return ql_obj_namedtuple_make_new(&struct_time_type_obj, kStructTimeFields, 0, items);
}

static ql_obj_t time_monotonic(void) {
    // In single precision, counts above 16777216 ms (about 4.7 hours) no longer resolve every
    // millisecond; monotonic_ns returns an integer and avoids this.
    return ql_obj_new_float(uint64_to_float(common_hal_time_monotonic_ms()) / 1000.0f);
}
static QL_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

static ql_obj_t time_monotonic_ns(void) {
    return ql_obj_new_int_from_ll((long long)common_hal_time_monotonic_ns());
}
static QL_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

// Milliseconds round half up; the count truncated toward zero must be a
// signed 32-bit value of at least 0 (so -0.001 s sleeps 0 ms): a longer
// sleep is refused as too long, a negative one as negative.
static ql_obj_t time_sleep(ql_obj_t seconds_in) {
    // 0.0015 s gives 1.5 + 0.5 = 2.0 and sleeps 2 ms; 0.0014 s gives 1.9, which the cast below
    // truncates to 1 ms.
    ql_float_t msecs = 1000.0f * ql_obj_get_float(seconds_in) + 0.5f;
    // Tested before the cast, because converting a float that is out of the integer's range is
    // undefined in C++.
    if (msecs >= 2147483648.0f) {
        // The longest sleep is 2**31 - 1 ms, a little over 2147483 s.
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_most), QL_QSTR_seconds, 2147483);
    }
    // Written as a negated comparison so that NaN, for which every ordering test is false, is
    // refused as well. -0.001 s gives -0.5 and passes; -0.002 s gives -1.5 and does not.
    if (!(msecs > -1.0f)) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_least), QL_QSTR_seconds, 0);
    }
    common_hal_time_delay_ms((uint32_t)(ql_int_t)msecs);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

static ql_obj_t time_time(void) {
    timeutils_struct_time_t tm;
    // The clock source supplies a calendar tuple, not a count, so it is unpacked into a record and
    // then converted to seconds.
    struct_time_to_tm(rtc_get_time_source_time(), &tm);
    return ql_obj_new_int_from_uint(
        timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
}
static QL_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

static ql_obj_t time_localtime(size_t n_args, const ql_obj_t *args) {
    // None counts as no argument. The current time is returned just as the clock source gave it,
    // without passing through struct_time_from_tm.
    if (n_args == 0 || args[0] == ql_const_none) {
        return rtc_get_time_source_time();
    }
    ql_obj_t arg = args[0];
    // A float is made an integer first, so a timestamp with a fraction is accepted too.
    if (ql_obj_is_float(arg)) {
        arg = ql_obj_new_int_from_float(ql_obj_get_float(arg));
    }
    ql_int_t secs = ql_obj_get_int(arg);
    // Compared as a signed value before the cast below, so negative counts are refused too.
    // 946684800 is accepted and 946684799 is not.
    if (secs < kEarliestSeconds) {
        ql_raise_msg(&ql_type_OverflowError, QL_MSG(timestamp_out_of_range));
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time((timeutils_timestamp_t)secs, &tm);
    return struct_time_from_tm(&tm);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// The first six items, normalised; the year is read and checked first.
static ql_obj_t time_mktime(ql_obj_t t) {
    ql_obj_items_t items = struct_time_items(t);
    // The year is tested while still signed, so a negative one can't turn into a huge value in the
    // uint32_t cast. The other five stay signed and unchecked, since the conversion normalises
    // them: month 13 of 2020 counts as January 2021.
    ql_int_t year = ql_obj_get_int(items[0]);
    if (year < 2000) {
        ql_raise_msg_varg(&ql_type_OverflowError, QL_MSG(index_out_of_range), QL_QSTR_tm_year);
    }
    return ql_obj_new_int_from_uint(timeutils_mktime_1970((uint32_t)year, ql_obj_get_int(items[1]),
                                                          ql_obj_get_int(items[2]), ql_obj_get_int(items[3]),
                                                          ql_obj_get_int(items[4]), ql_obj_get_int(items[5])));
}
static QL_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

// struct_time points straight at the static storage, whose address is a constant even though its
// contents are filled in at start-up.
static const ql_rom_map_elem_t time_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_time)},
    {QL_ROM_QSTR(QL_QSTR_monotonic), QL_ROM_PTR(&time_monotonic_obj)},
    {QL_ROM_QSTR(QL_QSTR_sleep), QL_ROM_PTR(&time_sleep_obj)},
    {QL_ROM_QSTR(QL_QSTR_struct_time), QL_ROM_PTR(&struct_time_storage)},
    {QL_ROM_QSTR(QL_QSTR_localtime), QL_ROM_PTR(&time_localtime_obj)},
    {QL_ROM_QSTR(QL_QSTR_mktime), QL_ROM_PTR(&time_mktime_obj)},
    {QL_ROM_QSTR(QL_QSTR_time), QL_ROM_PTR(&time_time_obj)},
    {QL_ROM_QSTR(QL_QSTR_monotonic_ns), QL_ROM_PTR(&time_monotonic_ns_obj)},
};
BK_DEFINE_MODULE(time, time_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_time, ql_module_time);
