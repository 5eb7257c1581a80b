// rotaryio.IncrementalEncoder: position and divisor over the port's
// encoder record.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Builds an encoder object from two free pins and exposes its position and divisor as Python
// properties. The counting is done by the port and its decoder; the code here converts and checks
// values on the way in and out. The accessors go through bk_checked_self, so one used after deinit
// raises before the encoder's record is read or changed. Construction has a fixed order: check the
// pins, allocate, let the port set the encoder up, then store the divisor.
static ql_obj_t rotaryio_incrementalencoder_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                     const ql_obj_t *all_args) {
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    // The divisor is not keyword-only, so it may be given as the third positional argument; left
    // out, it is 4.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pin_a, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_pin_b, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_divisor, QL_ARG_INT, {.u_int = 4}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // These calls only check the pins; claiming them is left to construct. A bad pin therefore
    // raises before the object is allocated.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(args[ARG_pin_a].u_obj, QL_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(args[ARG_pin_b].u_obj, QL_QSTR_pin_b);
    rotaryio_incrementalencoder_obj_t *self =
        ql_obj_malloc_with_finaliser<rotaryio_incrementalencoder_obj_t>(&rotaryio_incrementalencoder_type);
    common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    // The port's construct takes no divisor, so it is stored in a second step, which is not
    // reached when construct raises. The edge handler is already installed by then.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, args[ARG_divisor].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(rotaryio_incrementalencoder_deinit_obj, common_hal_rotaryio_incrementalencoder_deinit);

static ql_obj_t rotaryio_incrementalencoder_get_position(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_rotaryio_incrementalencoder_deinited);
    // The position is a full machine int that may not fit a small int, hence the general
    // conversion.
    return ql_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_get_position_obj, rotaryio_incrementalencoder_get_position);

static ql_obj_t rotaryio_incrementalencoder_set_position(ql_obj_t self_in, ql_obj_t position) {
    auto *self = bk_checked_self(self_in, common_hal_rotaryio_incrementalencoder_deinited);
    // The object is checked before the new value is converted, so a deinitialised encoder is
    // reported first, even if the value is bad too.
    common_hal_rotaryio_incrementalencoder_set_position(self, ql_obj_get_int(position));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(rotaryio_incrementalencoder_set_position_obj, rotaryio_incrementalencoder_set_position);
static BK_PROPERTY_GETSET(rotaryio_incrementalencoder_position_obj, &rotaryio_incrementalencoder_get_position_obj,
                          &rotaryio_incrementalencoder_set_position_obj);

static ql_obj_t rotaryio_incrementalencoder_get_divisor(ql_obj_t self_in) {
    auto *self = bk_checked_self(self_in, common_hal_rotaryio_incrementalencoder_deinited);
    // The divisor keeps only 8 bits, so a small int is enough.
    return QL_OBJ_NEW_SMALL_INT(common_hal_rotaryio_incrementalencoder_get_divisor(self));
}
static QL_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_get_divisor_obj, rotaryio_incrementalencoder_get_divisor);

static ql_obj_t rotaryio_incrementalencoder_set_divisor(ql_obj_t self_in, ql_obj_t divisor) {
    auto *self = bk_checked_self(self_in, common_hal_rotaryio_incrementalencoder_deinited);
    // No range check is made here, and the port keeps the low 8 bits: assigning 260 stores 4.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, ql_obj_get_int(divisor));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(rotaryio_incrementalencoder_set_divisor_obj, rotaryio_incrementalencoder_set_divisor);
static BK_PROPERTY_GETSET(rotaryio_incrementalencoder_divisor_obj, &rotaryio_incrementalencoder_get_divisor_obj,
                          &rotaryio_incrementalencoder_set_divisor_obj);

// The pins are constructor arguments only and have no property here.
static const ql_rom_map_elem_t rotaryio_incrementalencoder_locals_table[] = {
    BK_DEINIT_ROWS(rotaryio_incrementalencoder_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_position), QL_ROM_PTR(&rotaryio_incrementalencoder_position_obj)},
    {QL_ROM_QSTR(QL_QSTR_divisor), QL_ROM_PTR(&rotaryio_incrementalencoder_divisor_obj)},
};
static QL_DEFINE_CONST_DICT(rotaryio_incrementalencoder_locals_dict, rotaryio_incrementalencoder_locals_table);

// The accessor flag is needed for position and divisor, which are properties, not plain methods.
QL_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, QL_QSTR_IncrementalEncoder, QL_TYPE_FLAG_ACCESSOR_MEMBERS,
                         make_new, rotaryio_incrementalencoder_make_new, locals_dict,
                         &rotaryio_incrementalencoder_locals_dict);
