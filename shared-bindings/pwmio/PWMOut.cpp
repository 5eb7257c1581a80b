// pwmio.PWMOut: argument checks, and construction outcomes turned into
// exceptions.
#include "shared-bindings/pwmio/PWMOut.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Python-facing layer over the port's PWM output: arguments are parsed and checked here, then
// handed to the common_hal_pwmio_pwmout operations, which do the hardware work. Construction
// reports its outcome as a code, which this function turns into an exception, returning normally
// only for PWMOUT_OK. The property accessors pass the object through check_for_deinit first, so a
// deinitialised one raises before the port's getter or setter runs. The tables at the end attach
// the accessors to the type.
void common_hal_pwmio_pwmout_raise_error(pwmout_result_t result) {
    switch (result) {
        case PWMOUT_OK:
            return;
        case PWMOUT_INVALID_PIN:
            // The raising cases have no break: they rely on the call not returning, or control
            // would run on into the next case's exception.
            raise_ValueError_invalid_pin();
        case PWMOUT_INVALID_FREQUENCY:
            ql_arg_error_invalid(QL_QSTR_frequency);
        case PWMOUT_INTERNAL_RESOURCES_IN_USE:
            ql_raise_RuntimeError(QL_MSG(conflicting_settings_for_shared_resource));
        // PWMOUT_INITIALIZATION_ERROR has no case of its own and is reported here, as is a code
        // added later without one.
        default:
            ql_raise_RuntimeError(QL_MSG(internal_error));
    }
}

// The object, or the deinitialised error: every operation but deinit
// checks it first.
static pwmio_pwmout_obj_t *check_for_deinit(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_pwmio_pwmout_deinited);
}

static uint16_t validate_duty_cycle(ql_int_t duty) {
    // The range check must come before the narrowing cast: 65536 cast to uint16_t would become 0,
    // but here it raises.
    return (uint16_t)ql_arg_validate_int_range(duty, 0, 0xffff, QL_QSTR_duty_cycle);
}

static ql_obj_t pwmio_pwmout_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *all_args) {
    enum { ARG_pin, ARG_duty_cycle, ARG_frequency, ARG_variable_frequency };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pin, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_duty_cycle, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_frequency, QL_ARG_KW_ONLY | QL_ARG_INT, {.u_int = 500}},
        {QL_QSTR_variable_frequency, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Pin and duty are checked before the allocation, so a bad argument raises with no object made
    // and no hardware touched.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[ARG_pin].u_obj, QL_QSTR_pin);
    uint16_t duty = validate_duty_cycle(args[ARG_duty_cycle].u_int);
    pwmio_pwmout_obj_t *self = ql_obj_malloc_with_finaliser<pwmio_pwmout_obj_t>(&pwmio_pwmout_type);
    // The frequency is not range-checked here; rejecting it is left to the port, whose outcome
    // code becomes the exception.
    common_hal_pwmio_pwmout_raise_error(common_hal_pwmio_pwmout_construct(
        self, pin, duty, (uint32_t)args[ARG_frequency].u_int, args[ARG_variable_frequency].u_bool));
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(pwmio_pwmout_deinit_obj, common_hal_pwmio_pwmout_deinit);

static ql_obj_t pwmio_pwmout_get_duty_cycle(ql_obj_t self_in) {
    // A duty of at most 0xffff fits a small int, so nothing is allocated.
    return QL_OBJ_NEW_SMALL_INT(common_hal_pwmio_pwmout_get_duty_cycle(check_for_deinit(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(pwmio_pwmout_get_duty_cycle_obj, pwmio_pwmout_get_duty_cycle);

static ql_obj_t pwmio_pwmout_set_duty_cycle(ql_obj_t self_in, ql_obj_t duty_cycle) {
    pwmio_pwmout_obj_t *self = check_for_deinit(self_in);
    common_hal_pwmio_pwmout_set_duty_cycle(self, validate_duty_cycle(ql_obj_get_int(duty_cycle)));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(pwmio_pwmout_set_duty_cycle_obj, pwmio_pwmout_set_duty_cycle);
static BK_PROPERTY_GETSET(pwmio_pwmout_duty_cycle_obj, &pwmio_pwmout_get_duty_cycle_obj,
                          &pwmio_pwmout_set_duty_cycle_obj);

static ql_obj_t pwmio_pwmout_get_frequency(ql_obj_t self_in) {
    // A 32-bit frequency may not fit a small int, so this takes the general unsigned conversion,
    // unlike the duty.
    return ql_obj_new_int_from_uint(common_hal_pwmio_pwmout_get_frequency(check_for_deinit(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(pwmio_pwmout_get_frequency_obj, pwmio_pwmout_get_frequency);

static ql_obj_t pwmio_pwmout_set_frequency(ql_obj_t self_in, ql_obj_t frequency) {
    pwmio_pwmout_obj_t *self = check_for_deinit(self_in);
    // Tested before the new value is read, so a fixed-frequency output raises AttributeError
    // whatever was assigned.
    if (!common_hal_pwmio_pwmout_get_variable_frequency(self)) {
        ql_raise_msg_varg(&ql_type_AttributeError, QL_MSG(invalid_argument), (qstr)QL_QSTR_variable_frequency);
    }
    ql_int_t freq = ql_obj_get_int(frequency);
    // Zero has to stop here, since the port's setter is declared as never called with it.
    if (freq == 0) {
        ql_arg_error_invalid(QL_QSTR_frequency);
    }
    common_hal_pwmio_pwmout_set_frequency(self, (uint32_t)freq);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(pwmio_pwmout_set_frequency_obj, pwmio_pwmout_set_frequency);
static BK_PROPERTY_GETSET(pwmio_pwmout_frequency_obj, &pwmio_pwmout_get_frequency_obj,
                          &pwmio_pwmout_set_frequency_obj);

static const ql_rom_map_elem_t pwmio_pwmout_locals_table[] = {
    BK_DEINIT_ROWS(pwmio_pwmout_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_duty_cycle), QL_ROM_PTR(&pwmio_pwmout_duty_cycle_obj)},
    {QL_ROM_QSTR(QL_QSTR_frequency), QL_ROM_PTR(&pwmio_pwmout_frequency_obj)},
};
static QL_DEFINE_CONST_DICT(pwmio_pwmout_locals_dict, pwmio_pwmout_locals_table);

// The accessor flag goes with the property objects in the locals table; keep it as long as the
// table holds getters and setters.
QL_DEFINE_CONST_OBJ_TYPE(pwmio_pwmout_type, QL_QSTR_PWMOut, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         pwmio_pwmout_make_new, locals_dict, &pwmio_pwmout_locals_dict);
