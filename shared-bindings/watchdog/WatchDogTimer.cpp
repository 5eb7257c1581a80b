// watchdog.WatchDogTimer: feed(), and the timeout and mode properties with
// their argument checks.
#include "shared-bindings/watchdog/WatchDogTimer.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"

// Gives a program its view of the watchdog: each method first turns its receiver into the native
// record through this helper, checks any argument, and then calls a common_hal operation. The
// record holds the mode and timeout that all of them share. The timeout has to be usable before a
// mode is started, so it is checked both when it is set and again when a mode is chosen.
static watchdog_watchdogtimer_obj_t *native_watchdog(ql_obj_t self_in) {
    return bk_checked<watchdog_watchdogtimer_obj_t>(self_in);
}

// A timeout must come to at least one millisecond (NaN does not).
static void validate_timeout(ql_float_t timeout) {
    // The negated comparison is what catches NaN, since a plain "less than 1" test would be false
    // for it and let it pass. For example, 0.25 gives 250 and is accepted, while 0.0005 gives 0.5
    // and is refused, as are zero and negative values.
    if (!(timeout * 1000.0f >= 1.0f)) {
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_timeout);
    }
}

static ql_obj_t watchdog_watchdogtimer_feed(ql_obj_t self_in) {
    watchdog_watchdogtimer_obj_t *self = native_watchdog(self_in);
    if (common_hal_watchdog_get_mode(self) != WATCHDOGMODE_NONE) {
        common_hal_watchdog_feed(self);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(watchdog_watchdogtimer_feed_obj, watchdog_watchdogtimer_feed);

static ql_obj_t watchdog_watchdogtimer_get_timeout(ql_obj_t self_in) {
    return ql_obj_new_float(common_hal_watchdog_get_timeout(native_watchdog(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(watchdog_watchdogtimer_get_timeout_obj, watchdog_watchdogtimer_get_timeout);

static ql_obj_t watchdog_watchdogtimer_set_timeout(ql_obj_t self_in, ql_obj_t timeout_in) {
    watchdog_watchdogtimer_obj_t *self = native_watchdog(self_in);
    ql_float_t timeout = ql_obj_get_float(timeout_in);
    // Only the lower limit is checked here; the upper one is left to the setter below.
    validate_timeout(timeout);
    common_hal_watchdog_set_timeout(self, timeout);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(watchdog_watchdogtimer_set_timeout_obj, watchdog_watchdogtimer_set_timeout);

// The third slot is the deleter, and None there means the property has none.
static const ql_obj_property_t watchdog_watchdogtimer_timeout_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&watchdog_watchdogtimer_get_timeout_obj), QL_OBJ_FROM_PTR(&watchdog_watchdogtimer_set_timeout_obj),
     ql_const_none}};

static ql_obj_t watchdog_watchdogtimer_get_mode(ql_obj_t self_in) {
    return bk_enum_find(&watchdog_watchdogmode_type, common_hal_watchdog_get_mode(native_watchdog(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(watchdog_watchdogtimer_get_mode_obj, watchdog_watchdogtimer_get_mode);

static ql_obj_t watchdog_watchdogtimer_set_mode(ql_obj_t self_in, ql_obj_t mode_in) {
    watchdog_watchdogtimer_obj_t *self = native_watchdog(self_in);
    watchdog_watchdogmode_t mode = WATCHDOGMODE_NONE;
    // None skips both checks, so the watchdog can be stopped whatever timeout is stored.
    if (mode_in != ql_const_none) {
        mode = (watchdog_watchdogmode_t)bk_enum_value(&watchdog_watchdogmode_type, mode_in, QL_QSTR_mode);
        // The stored timeout is checked before the mode changes, so a failure names timeout, not
        // mode, and leaves the current mode in place.
        validate_timeout(common_hal_watchdog_get_timeout(self));
    }
    common_hal_watchdog_set_mode(self, mode);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(watchdog_watchdogtimer_set_mode_obj, watchdog_watchdogtimer_set_mode);

static const ql_obj_property_t watchdog_watchdogtimer_mode_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&watchdog_watchdogtimer_get_mode_obj), QL_OBJ_FROM_PTR(&watchdog_watchdogtimer_set_mode_obj),
     ql_const_none}};

static const ql_rom_map_elem_t watchdog_watchdogtimer_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_feed), QL_ROM_PTR(&watchdog_watchdogtimer_feed_obj)},
    {QL_ROM_QSTR(QL_QSTR_timeout), QL_ROM_PTR(&watchdog_watchdogtimer_timeout_obj)},
    {QL_ROM_QSTR(QL_QSTR_mode), QL_ROM_PTR(&watchdog_watchdogtimer_mode_obj)},
};
static QL_DEFINE_CONST_DICT(watchdog_watchdogtimer_locals_dict, watchdog_watchdogtimer_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(watchdog_watchdogtimer_type, QL_QSTR_WatchDogTimer, QL_TYPE_FLAG_ACCESSOR_MEMBERS,
                         locals_dict, &watchdog_watchdogtimer_locals_dict);
