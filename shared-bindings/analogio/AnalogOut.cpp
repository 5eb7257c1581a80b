// analogio.AnalogOut: a write-only 16-bit level.
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/analogio/AnalogIn.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Binds the analog output to Python: the constructor takes one free pin and has the port set it
// up, and assigning to value passes a checked 16-bit level to the port. The setter first tests
// that the object has not been deinitialised. No level is kept here, and there is no way to read
// one back.
static ql_obj_t analogio_analogout_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    // Raises for a pin that is unsuitable or in use, before anything is allocated.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], QL_QSTR_pin);
    analogio_analogout_obj_t *self =
        ql_obj_malloc_with_finaliser<analogio_analogout_obj_t>(&analogio_analogout_type);
    common_hal_analogio_analogout_construct(self, pin);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(analogio_analogout_deinit_obj, common_hal_analogio_analogout_deinit);

static ql_obj_t analogio_analogout_set_value(ql_obj_t self_in, ql_obj_t value) {
    analogio_analogout_obj_t *self = bk_checked_self(self_in, common_hal_analogio_analogout_deinited);
    // The range must be checked before the cast to uint16_t below: 65536 would otherwise turn into
    // 0 and -1 into 65535.
    ql_int_t level = ql_arg_validate_int_range(ql_obj_get_int(value), 0, 65535, QL_QSTR_value);
    common_hal_analogio_analogout_set_value(self, (uint16_t)level);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(analogio_analogout_set_value_obj, analogio_analogout_set_value);
// Only a setter is given, which makes value write-only.
static BK_PROPERTY_SETTER(analogio_analogout_value_obj, &analogio_analogout_set_value_obj);

static const ql_rom_map_elem_t analogio_analogout_locals_table[] = {
    BK_DEINIT_ROWS(analogio_analogout_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&analogio_analogout_value_obj)},
};
static QL_DEFINE_CONST_DICT(analogio_analogout_locals_dict, analogio_analogout_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(analogio_analogout_type, QL_QSTR_AnalogOut, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         analogio_analogout_make_new, locals_dict, &analogio_analogout_locals_dict);
