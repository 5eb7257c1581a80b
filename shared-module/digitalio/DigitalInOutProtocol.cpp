// The digital-pin protocol (see DigitalInOutProtocol.h).
#include "shared-module/digitalio/DigitalInOutProtocol.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/digitalio/pins.h"

// Turns a pin argument into a DigitalInOut and then drives it through a plain object handle.
// digitalinout_protocol_from_pin checks the argument, claims the pin and returns the handle. The
// other functions convert that handle back to the native object and pass the call to the port's
// own digital-pin functions, so they take a handle to a real DigitalInOut and not the None that an
// optional pin may yield.
static digitalio_digitalinout_obj_t *native_dio(ql_obj_t obj) {
    return ql_obj_to_ptr<digitalio_digitalinout_obj_t>(obj);
}

ql_obj_t digitalinout_protocol_from_pin(ql_obj_t pin_or_dio, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin) {
    *out_owns_pin = false;
    // An allowed None returns before the type check, with *out_owns_pin still false, so the owner
    // has nothing to release.
    if (pin_or_dio == ql_const_none && allow_none) {
        return ql_const_none;
    }
    // A None that is not allowed also ends here, as a TypeError naming its type.
    if (!ql_obj_is_type(pin_or_dio, &mcu_pin_type)) {
        ql_raise_TypeError_varg(QL_MSG(object_does_not_support_protocol), (qstr)ql_obj_get_type(pin_or_dio)->name,
                                (qstr)QL_QSTR_DigitalInOut);
    }
    const mcu_pin_obj_t *pin = allow_none ? validate_obj_is_free_pin_or_none(pin_or_dio, arg_name)
                                          : validate_obj_is_free_pin(pin_or_dio, arg_name);
    digitalio_digitalinout_obj_t *self = digitalio_new_digitalinout(pin, use_port_allocation);
    *out_owns_pin = true;
    if (self == nullptr) {
        ql_raise_ValueError_varg(QL_MSG(arg_init_failed), arg_name);
    }
    return QL_OBJ_FROM_PTR(self);
}

void digitalinout_deinit(ql_obj_t obj) {
    common_hal_digitalio_digitalinout_deinit(native_dio(obj));
}

digitalinout_result_t digitalinout_switch_to_input(ql_obj_t obj, digitalio_pull_t pull) {
    return common_hal_digitalio_digitalinout_switch_to_input(native_dio(obj), pull);
}

digitalinout_result_t digitalinout_switch_to_output(ql_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    return common_hal_digitalio_digitalinout_switch_to_output(native_dio(obj), value, drive_mode);
}

int digitalinout_set_value(ql_obj_t obj, bool value) {
    common_hal_digitalio_digitalinout_set_value(native_dio(obj), value);
    // The port call reports no failure, so the result is constant.
    return 0;
}

int digitalinout_get_value(ql_obj_t obj, bool *value) {
    *value = common_hal_digitalio_digitalinout_get_value(native_dio(obj));
    return 0;
}
