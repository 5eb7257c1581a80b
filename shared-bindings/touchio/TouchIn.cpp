// touchio.TouchIn: value, raw_value and threshold over the shared
// measurement.
#include "shared-bindings/touchio/TouchIn.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Lets scripts read one touch pin and tune its sensitivity. The constructor checks that the pin is
// free and resolves the pull before allocating; the shared code then claims the pin and sets the
// threshold from a first reading. Each property access first checks that the object has not been
// deinitialised, so a released pin is not measured. value compares a new reading with the
// threshold, so a threshold set by a script takes effect at the next read.
static ql_obj_t touchio_touchin_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ql_obj_t *all_args) {
    enum { ARG_pin, ARG_pull };
    // pull may be left out; the None default goes through validate_pull just like a value passed
    // by the caller.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pin, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_pull, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[ARG_pin].u_obj, QL_QSTR_pin);
    digitalio_pull_t pull = validate_pull(args[ARG_pull].u_obj, QL_QSTR_pull);
    // Allocated with a finaliser so that the __del__ entry below runs when the object is collected
    // and an abandoned TouchIn gives its pin back.
    touchio_touchin_obj_t *self = ql_obj_malloc_with_finaliser<touchio_touchin_obj_t>(&touchio_touchin_type);
    common_hal_touchio_touchin_construct(self, pin, pull);
    return QL_OBJ_FROM_PTR(self);
}

// Serves both deinit and __del__, so one object can be deinitialised twice: once by the script and
// again on collection. The shared deinit has to tolerate that.
static BK_DEFINE_DEINIT_OBJ(touchio_touchin_deinit_obj, common_hal_touchio_touchin_deinit);

static ql_obj_t touchio_touchin_get_value(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_touchio_touchin_deinited);
    return ql_obj_new_bool(common_hal_touchio_touchin_get_value(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_value_obj, touchio_touchin_get_value);
static BK_PROPERTY_GETTER(touchio_touchin_value_obj, &touchio_touchin_get_value_obj);

static ql_obj_t touchio_touchin_get_raw_value(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_touchio_touchin_deinited);
    return QL_OBJ_NEW_SMALL_INT(common_hal_touchio_touchin_get_raw_value(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_raw_value_obj, touchio_touchin_get_raw_value);
static BK_PROPERTY_GETTER(touchio_touchin_raw_value_obj, &touchio_touchin_get_raw_value_obj);

static ql_obj_t touchio_touchin_get_threshold(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_touchio_touchin_deinited);
    return QL_OBJ_NEW_SMALL_INT(common_hal_touchio_touchin_get_threshold(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_threshold_obj, touchio_touchin_get_threshold);

static ql_obj_t touchio_touchin_set_threshold(ql_obj_t self_in, ql_obj_t threshold) {
    touchio_touchin_obj_t *self = bk_checked_self(self_in, common_hal_touchio_touchin_deinited);
    // The range is that of the uint16_t field and is tested before the cast, so 65536 is refused
    // instead of becoming 0. Readings end at 10000 and must exceed the threshold, so a setting of
    // 10000 or more keeps value False.
    ql_int_t value = ql_arg_validate_int_range(ql_obj_get_int(threshold), 0, 65535, QL_QSTR_threshold);
    common_hal_touchio_touchin_set_threshold(self, (uint16_t)value);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(touchio_touchin_set_threshold_obj, touchio_touchin_set_threshold);
// The one property with a setter; value and raw_value are measurements and can only be read.
static BK_PROPERTY_GETSET(touchio_touchin_threshold_obj, &touchio_touchin_get_threshold_obj,
                          &touchio_touchin_set_threshold_obj);

// The context manager rows let a with block manage the object's lifetime, next to the explicit
// deinit and the finaliser.
static const ql_rom_map_elem_t touchio_touchin_locals_table[] = {
    BK_CONTEXT_MANAGER_ROWS,
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&touchio_touchin_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&touchio_touchin_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&touchio_touchin_value_obj)},
    {QL_ROM_QSTR(QL_QSTR_raw_value), QL_ROM_PTR(&touchio_touchin_raw_value_obj)},
    {QL_ROM_QSTR(QL_QSTR_threshold), QL_ROM_PTR(&touchio_touchin_threshold_obj)},
};
static QL_DEFINE_CONST_DICT(touchio_touchin_locals_dict, touchio_touchin_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(touchio_touchin_type, QL_QSTR_TouchIn, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         touchio_touchin_make_new, locals_dict, &touchio_touchin_locals_dict);
