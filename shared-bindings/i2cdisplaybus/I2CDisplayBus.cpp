// i2cdisplaybus.I2CDisplayBus: argument checks and the Python send and
// reset over the bus in shared-module/i2cdisplaybus.
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"

#include <cerrno>
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/displayio/__init__.h"

static ql_obj_t i2cdisplaybus_i2cdisplaybus_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                     const ql_obj_t *all_args) {
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_i2c_bus, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_device_address, QL_ARG_INT | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_reset, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    const mcu_pin_obj_t *reset = validate_obj_is_free_pin_or_none(args[ARG_reset].u_obj, QL_QSTR_reset);
    busio_i2c_obj_t *i2c =
        bk_checked_arg(args[ARG_i2c_bus].u_obj, &busio_i2c_type, common_hal_busio_i2c_deinited, QL_QSTR_i2c_bus);
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    i2cdisplaybus_i2cdisplaybus_obj_t *self = reinterpret_cast<i2cdisplaybus_i2cdisplaybus_obj_t *>(slot);
    displayio_construct_in_slot(&self->base, &i2cdisplaybus_i2cdisplaybus_type, [&] {
        common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, i2c, (uint16_t)args[ARG_device_address].u_int, reset);
    });
    return QL_OBJ_FROM_PTR(self);
}

// The bus operations take the object, once its type is checked.
static ql_obj_t i2cdisplaybus_self(ql_obj_t self_in) {
    return QL_OBJ_FROM_PTR(bk_self<i2cdisplaybus_i2cdisplaybus_obj_t>(self_in));
}

static ql_obj_t i2cdisplaybus_i2cdisplaybus_obj_reset(ql_obj_t self_in) {
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(i2cdisplaybus_self(self_in))) {
        ql_raise_RuntimeError_varg(QL_MSG(no_arg_pin), QL_QSTR_reset);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_i2cdisplaybus_reset_obj, i2cdisplaybus_i2cdisplaybus_obj_reset);

// The command byte and the data, all as command bytes in one write.  The
// wait for the bus ends on a pending exception (Ctrl-C), so a program that
// holds the lock itself can still be stopped; a device that does not
// answer raises OSError.
static ql_obj_t i2cdisplaybus_i2cdisplaybus_obj_send(ql_obj_t self_in, ql_obj_t command_obj, ql_obj_t data_obj) {
    ql_obj_t self = i2cdisplaybus_self(self_in);
    if (common_hal_i2cdisplaybus_i2cdisplaybus_deinited(self)) {
        raise_deinited_error();
    }
    uint8_t command = (uint8_t)ql_arg_validate_int_range(ql_obj_get_int(command_obj), 0, 255, QL_QSTR_command);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(data_obj, &bufinfo, QL_BUFFER_READ);
    // Allocated before the bus is taken, so that a MemoryError leaves it free.
    uint8_t *bytes = m_new<uint8_t>(bufinfo.len + 1);
    bytes[0] = command;
    memcpy(bytes + 1, bufinfo.buf, bufinfo.len);
    while (!common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(self)) {
        ql_event_handle_nowait();
    }
    bool written = false;
    display_bus_run_begun(self, common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction, [&] {
        written =
            common_hal_i2cdisplaybus_i2cdisplaybus_write(self, DISPLAY_COMMAND, bytes, (uint32_t)(bufinfo.len + 1));
    });
    m_free(bytes);
    // What the write raised comes out here, the bus released.
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    if (!written) {
        ql_raise_OSError(EIO);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_i2cdisplaybus_send_obj, i2cdisplaybus_i2cdisplaybus_obj_send);

static const ql_rom_map_elem_t i2cdisplaybus_i2cdisplaybus_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_reset), QL_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_reset_obj)},
    {QL_ROM_QSTR(QL_QSTR_send), QL_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_send_obj)},
};
static QL_DEFINE_CONST_DICT(i2cdisplaybus_i2cdisplaybus_locals_dict, i2cdisplaybus_i2cdisplaybus_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, QL_QSTR_I2CDisplayBus, QL_TYPE_FLAG_NONE, make_new,
                         i2cdisplaybus_i2cdisplaybus_make_new, protocol, &i2cdisplaybus_i2cdisplaybus_kind, locals_dict, &i2cdisplaybus_i2cdisplaybus_locals_dict);
