// analogio.AnalogIn: a 16-bit reading and the reference voltage.
#include "shared-bindings/analogio/AnalogIn.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"
#include "shared/runtime/context_manager_helpers.h"

static analogio_analogin_obj_t *checked_analogin(ql_obj_t self_in) {
    analogio_analogin_obj_t *self = ql_obj_to_ptr<analogio_analogin_obj_t>(self_in);
    if (common_hal_analogio_analogin_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static ql_obj_t analogio_analogin_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    const mcu_pin_obj_t *pin = common_hal_analogio_analogin_validate_pin(args[0]);
    analogio_analogin_obj_t *self = ql_obj_malloc_with_finaliser<analogio_analogin_obj_t>(&analogio_analogin_type);
    common_hal_analogio_analogin_construct(self, pin);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t analogio_analogin_deinit(ql_obj_t self_in) {
    common_hal_analogio_analogin_deinit(ql_obj_to_ptr<analogio_analogin_obj_t>(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(analogio_analogin_deinit_obj, analogio_analogin_deinit);

static ql_obj_t analogio_analogin_get_value(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_analogio_analogin_get_value(checked_analogin(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(analogio_analogin_get_value_obj, analogio_analogin_get_value);
static BK_PROPERTY_GETTER(analogio_analogin_value_obj, &analogio_analogin_get_value_obj);

static ql_obj_t analogio_analogin_get_reference_voltage(ql_obj_t self_in) {
    float volts = common_hal_analogio_analogin_get_reference_voltage(checked_analogin(self_in));
    return volts > 0 ? ql_obj_new_float(volts) : ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(analogio_analogin_get_reference_voltage_obj, analogio_analogin_get_reference_voltage);
static BK_PROPERTY_GETTER(analogio_analogin_reference_voltage_obj, &analogio_analogin_get_reference_voltage_obj);

static const ql_rom_map_elem_t analogio_analogin_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&analogio_analogin_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&analogio_analogin_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&default___exit___obj)},
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&analogio_analogin_value_obj)},
    {QL_ROM_QSTR(QL_QSTR_reference_voltage), QL_ROM_PTR(&analogio_analogin_reference_voltage_obj)},
};
static QL_DEFINE_CONST_DICT(analogio_analogin_locals_dict, analogio_analogin_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(analogio_analogin_type, QL_QSTR_AnalogIn, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         analogio_analogin_make_new, locals_dict, &analogio_analogin_locals_dict);
