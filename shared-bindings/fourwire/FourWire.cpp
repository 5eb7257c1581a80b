// fourwire.FourWire: argument checks and the Python send and reset over the
// bus in shared-module/fourwire.
#include "shared-bindings/fourwire/FourWire.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/displayio/__init__.h"

// Exposes an SPI display bus to Python. The constructor checks its arguments first and claims a
// display bus slot last, so a bad polarity raises with no slot taken; the object then lives in
// that slot, and displayio_construct_in_slot runs the real construction. A send checks the bus and
// its arguments, waits until it can open a transaction, sends the command and then the data inside
// it, and handles pending exceptions after the transaction has ended. The bus functions take a
// generic object, so self is type-checked and wrapped again before they are called.
static ql_obj_t fourwire_fourwire_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ql_obj_t *all_args) {
    enum { ARG_spi_bus, ARG_command, ARG_chip_select, ARG_reset, ARG_baudrate, ARG_polarity, ARG_phase };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_spi_bus, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_command, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_chip_select, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_reset, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_baudrate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 24000000}},
        {QL_QSTR_polarity, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_phase, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi_bus].u_obj, QL_QSTR_spi_bus);
    uint8_t polarity = (uint8_t)ql_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, QL_QSTR_polarity);
    uint8_t phase = (uint8_t)ql_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, QL_QSTR_phase);
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    fourwire_fourwire_obj_t *self = reinterpret_cast<fourwire_fourwire_obj_t *>(slot);
    displayio_construct_in_slot(&self->base, &fourwire_fourwire_type, [&] {
        common_hal_fourwire_fourwire_construct(self, spi, args[ARG_command].u_obj, args[ARG_chip_select].u_obj,
                                               args[ARG_reset].u_obj, (uint32_t)args[ARG_baudrate].u_int, polarity,
                                               phase);
    });
    return QL_OBJ_FROM_PTR(self);
}

// The bus operations take the object, once its type is checked.
static ql_obj_t fourwire_self(ql_obj_t self_in) {
    // Unwrapping and wrapping again looks redundant, but bk_self is where a wrong type is caught,
    // before the untyped bus functions see the object.
    return QL_OBJ_FROM_PTR(bk_self<fourwire_fourwire_obj_t>(self_in));
}

static ql_obj_t fourwire_fourwire_obj_reset(ql_obj_t self_in) {
    // A false result is turned into a RuntimeError that names the reset pin, so Python code never
    // gets a silent failure.
    if (!common_hal_fourwire_fourwire_reset(fourwire_self(self_in))) {
        ql_raise_RuntimeError_varg(QL_MSG(no_arg_pin), QL_QSTR_reset);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(fourwire_fourwire_reset_obj, fourwire_fourwire_obj_reset);

// Waits for the bus while the program may hold it; a pending exception
// (Ctrl-C) ends the wait, so a program that holds the lock itself can
// still be stopped.
static void wait_for_transaction(ql_obj_t self_in) {
    // Each failed try runs pending events before the next one. On return the transaction is
    // already open, so the caller must see that it is ended.
    while (!common_hal_fourwire_fourwire_begin_transaction(self_in)) {
        ql_event_handle_nowait();
    }
}

static ql_obj_t fourwire_fourwire_obj_send(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_command, ARG_data, ARG_toggle_every_byte };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_command, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_data, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_toggle_every_byte, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_obj_t self = fourwire_self(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Skips self, so the parsed indexes begin at command.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Tested before the wait, so a bus that is gone raises at once instead of being polled for a
    // transaction.
    if (common_hal_fourwire_fourwire_deinited(self)) {
        raise_deinited_error();
    }
    // The range check has to precede the use of the narrowed value: 256 cast to uint8_t would
    // otherwise go out as command 0.
    uint8_t command = (uint8_t)ql_arg_validate_int_range(args[ARG_command].u_int, 0, 255, QL_QSTR_command);
    ql_buffer_info_t bufinfo;
    // Fetched before the bus is taken, so an object without a readable buffer raises while no
    // transaction is open.
    ql_get_buffer_raise(args[ARG_data].u_obj, &bufinfo, QL_BUFFER_READ);
    display_chip_select_behavior_t chip_select =
        args[ARG_toggle_every_byte].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    wait_for_transaction(self);
    // The transaction is already open here, and the end function is passed along to close it after
    // the lambda. Both sends use the same chip select behaviour. For send(0x2A, b"\x00\x10") one
    // byte goes out as DISPLAY_COMMAND, then two as DISPLAY_DATA.
    display_bus_run_begun(self, common_hal_fourwire_fourwire_end_transaction, [&] {
        common_hal_fourwire_fourwire_send(self, DISPLAY_COMMAND, chip_select, &command, 1);
        common_hal_fourwire_fourwire_send(self, DISPLAY_DATA, chip_select, static_cast<const uint8_t *>(bufinfo.buf),
                                          (uint32_t)bufinfo.len);
    });
    // What the send raised comes out here, the bus released.
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    return ql_const_none;
}
// The 1 counts self alone as the required positional argument. Command and data may therefore be
// given by keyword, and the argument parser is what insists on them.
static QL_DEFINE_CONST_FUN_OBJ_KW(fourwire_fourwire_send_obj, 1, fourwire_fourwire_obj_send);

static const ql_rom_map_elem_t fourwire_fourwire_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_reset), QL_ROM_PTR(&fourwire_fourwire_reset_obj)},
    {QL_ROM_QSTR(QL_QSTR_send), QL_ROM_PTR(&fourwire_fourwire_send_obj)},
};
static QL_DEFINE_CONST_DICT(fourwire_fourwire_locals_dict, fourwire_fourwire_locals_table);

// The protocol entry lets code that holds only the object reach the bus operations through its
// type.
QL_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, QL_QSTR_FourWire, QL_TYPE_FLAG_NONE, make_new,
                         fourwire_fourwire_make_new, protocol, &fourwire_fourwire_kind, locals_dict, &fourwire_fourwire_locals_dict);
