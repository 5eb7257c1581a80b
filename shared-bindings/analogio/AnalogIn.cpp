// analogio.AnalogIn: a 16-bit reading and the reference voltage.
#include "shared-bindings/analogio/AnalogIn.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Binds the analog input to Python: the constructor checks the pin and has the port set it up, and
// two read-only properties fetch the reading and the reference voltage. Both getters first go
// through bk_checked_self with the port's deinited test, so the port is asked only about a live
// object. The port does the scaling to 16 bits; nothing is converted here.
static ql_obj_t analogio_analogin_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ql_obj_t *args) {
    // Exactly one positional argument, the pin, and no keywords.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    // The pin is validated before the object exists, so a bad pin costs no allocation.
    const mcu_pin_obj_t *pin = common_hal_analogio_analogin_validate_pin(args[0]);
    analogio_analogin_obj_t *self = ql_obj_malloc_with_finaliser<analogio_analogin_obj_t>(&analogio_analogin_type);
    common_hal_analogio_analogin_construct(self, pin);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(analogio_analogin_deinit_obj, common_hal_analogio_analogin_deinit);

static ql_obj_t analogio_analogin_get_value(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_analogio_analogin_deinited);
    // The port answers a uint16_t, at most 65535, which fits a small integer without a heap
    // object.
    return QL_OBJ_NEW_SMALL_INT(common_hal_analogio_analogin_get_value(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(analogio_analogin_get_value_obj, analogio_analogin_get_value);
static BK_PROPERTY_GETTER(analogio_analogin_value_obj, &analogio_analogin_get_value_obj);

static ql_obj_t analogio_analogin_get_reference_voltage(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_analogio_analogin_deinited);
    float volts = common_hal_analogio_analogin_get_reference_voltage(self);
    // A port reports an unknown reference as 0 or less, which Python sees as None instead of a
    // misleading voltage.
    return volts > 0 ? ql_obj_new_float(volts) : ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(analogio_analogin_get_reference_voltage_obj, analogio_analogin_get_reference_voltage);
static BK_PROPERTY_GETTER(analogio_analogin_reference_voltage_obj, &analogio_analogin_get_reference_voltage_obj);

static const ql_rom_map_elem_t analogio_analogin_locals_table[] = {
    BK_DEINIT_ROWS(analogio_analogin_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&analogio_analogin_value_obj)},
    {QL_ROM_QSTR(QL_QSTR_reference_voltage), QL_ROM_PTR(&analogio_analogin_reference_voltage_obj)},
};
static QL_DEFINE_CONST_DICT(analogio_analogin_locals_dict, analogio_analogin_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(analogio_analogin_type, QL_QSTR_AnalogIn, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         analogio_analogin_make_new, locals_dict, &analogio_analogin_locals_dict);
