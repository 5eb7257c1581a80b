// busdisplay.BusDisplay: argument checks over the display in
// shared-module/busdisplay.
#include "shared-bindings/busdisplay/BusDisplay.h"

#include <cstring>

#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/display_members.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/fill_row.h"
#include "shared-module/displayio/command_sequence.h"
#include "py/translate.h"

// Lets scripts construct and drive a display that sits on a display bus. The constructor validates
// its arguments first, then claims a display slot and builds the object inside it from one
// busdisplay_construct_args_t. Later calls turn self into the native record with native_display
// and pass it to the common_hal_busdisplay functions or, for fill_row, to the shared core. Members
// common to displays come from the DISPLAYIO_ macros, whose objects and table rows must be used as
// pairs. The type object at the end ties constructor, protocol and members together.
static ql_obj_t busdisplay_busdisplay_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                               const ql_obj_t *all_args) {
    // The enumerators index args, so a new argument needs its enumerator and its allowed_args row
    // at the same position; otherwise each later argument would be read from its neighbour's
    // value.
    enum {
        ARG_display_bus, ARG_init_sequence, ARG_width, ARG_height, ARG_colstart, ARG_rowstart, ARG_rotation,
        ARG_color_depth, ARG_grayscale, ARG_pixels_in_byte_share_row, ARG_bytes_per_cell, ARG_reverse_pixels_in_byte,
        ARG_reverse_bytes_in_word, ARG_set_column_command, ARG_set_row_command, ARG_write_ram_command,
        ARG_backlight_pin, ARG_brightness_command, ARG_brightness, ARG_single_byte_bounds, ARG_data_as_commands,
        ARG_auto_refresh, ARG_native_frames_per_second, ARG_backlight_on_high, ARG_SH1107_addressing,
        ARG_backlight_pwm_frequency,
    };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_display_bus, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_init_sequence, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_width, QL_ARG_INT | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_height, QL_ARG_INT | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_colstart, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_rowstart, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_rotation, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_color_depth, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 16}},
        {QL_QSTR_grayscale, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_pixels_in_byte_share_row, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_bytes_per_cell, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
        {QL_QSTR_reverse_pixels_in_byte, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_reverse_bytes_in_word, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_set_column_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0x2A}},
        {QL_QSTR_set_row_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0x2B}},
        {QL_QSTR_write_ram_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0x2C}},
        {QL_QSTR_backlight_pin, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_brightness_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = NO_COMMAND}},
        {QL_QSTR_brightness, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
        {QL_QSTR_single_byte_bounds, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_data_as_commands, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_auto_refresh, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_native_frames_per_second, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 60}},
        {QL_QSTR_backlight_on_high, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_SH1107_addressing, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_backlight_pwm_frequency, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 50000}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);

    // None is allowed for displays whose backlight is not driven by a pin.
    const mcu_pin_obj_t *backlight_pin =
        validate_obj_is_free_pin_or_none(args[ARG_backlight_pin].u_obj, QL_QSTR_backlight_pin);
    // The default is the small integer 1, so this conversion has to accept integers as well as
    // floats.
    ql_float_t brightness = ql_obj_get_float(args[ARG_brightness].u_obj);
    // Taken after the conversion, which may run code that resizes it.
    ql_buffer_info_t sequence;
    ql_get_buffer_raise(args[ARG_init_sequence].u_obj, &sequence, QL_BUFFER_READ);
    ql_int_t rotation = args[ARG_rotation].u_int;
    displayio_validate_rotation(rotation);
    bool sh1107 = args[ARG_SH1107_addressing].u_bool;
    // The default color_depth is 16, so SH1107_addressing=True on its own raises; the caller has
    // to pass color_depth=1 with it.
    if (sh1107 && args[ARG_color_depth].u_int != 1) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_1_when_true), QL_QSTR_color_depth, QL_QSTR_SH1107_addressing);
    }
    // 0 frames per second would divide by zero.
    uint16_t native_fps = displayio_validate_native_frames_per_second(args[ARG_native_frames_per_second].u_int);
    // Sending never reads past the sequence's end.
    uint16_t sequence_len = (uint16_t)sequence.len;
    // The sequence is checked as a whole before a slot is claimed, so a malformed one is reported
    // before construction starts.
    displayio_sequence_validate(static_cast<const uint8_t *>(sequence.buf), sequence_len, false,
                                QL_QSTR_init_sequence);
    displayio_display_bus_validate(args[ARG_display_bus].u_obj);
    displayio_display_core_validate_format(args[ARG_color_depth].u_int, args[ARG_bytes_per_cell].u_int);

    // Claimed only after the checks above have passed. Add new checks before this line, so that a
    // refused argument does not take up a slot.
    primary_display_t *slot = allocate_display_or_raise();
    // The display lives in the slot itself and not in a separate heap object, so self and slot are
    // the same address.
    busdisplay_busdisplay_obj_t *self = reinterpret_cast<busdisplay_busdisplay_obj_t *>(slot);
    // The braces zero the record first, so a field that is added but not assigned below starts as
    // zero instead of garbage.
    busdisplay_construct_args_t construct = {};
    construct.bus = args[ARG_display_bus].u_obj;
    // Points into the caller's buffer; no copy is made at this point. Code that could resize that
    // buffer must not run between taking it and the construct call.
    construct.init_sequence = static_cast<const uint8_t *>(sequence.buf);
    construct.init_sequence_len = sequence_len;
    construct.width = (uint16_t)args[ARG_width].u_int;
    construct.height = (uint16_t)args[ARG_height].u_int;
    construct.colstart = (int16_t)args[ARG_colstart].u_int;
    construct.rowstart = (int16_t)args[ARG_rowstart].u_int;
    construct.rotation = (uint16_t)rotation;
    construct.color_depth = (uint16_t)args[ARG_color_depth].u_int;
    construct.grayscale = args[ARG_grayscale].u_bool;
    construct.pixels_in_byte_share_row = args[ARG_pixels_in_byte_share_row].u_bool;
    // Narrowed to a byte only after displayio_display_core_validate_format has seen the full
    // value.
    construct.bytes_per_cell = (uint8_t)args[ARG_bytes_per_cell].u_int;
    construct.reverse_pixels_in_byte = args[ARG_reverse_pixels_in_byte].u_bool;
    construct.reverse_bytes_in_word = args[ARG_reverse_bytes_in_word].u_bool;
    construct.set_column_command = (uint8_t)args[ARG_set_column_command].u_int;
    construct.set_row_command = (uint8_t)args[ARG_set_row_command].u_int;
    construct.write_ram_command = (uint8_t)args[ARG_write_ram_command].u_int;
    construct.backlight_pin = backlight_pin;
    // Held in 16 bits, unlike the byte-sized commands above, so that the NO_COMMAND default is not
    // cut down to a byte and mistaken for a real command.
    construct.brightness_command = (uint16_t)args[ARG_brightness_command].u_int;
    construct.brightness = brightness;
    construct.single_byte_bounds = args[ARG_single_byte_bounds].u_bool;
    construct.data_as_commands = args[ARG_data_as_commands].u_bool;
    construct.auto_refresh = args[ARG_auto_refresh].u_bool;
    construct.native_frames_per_second = native_fps;
    construct.backlight_on_high = args[ARG_backlight_on_high].u_bool;
    construct.SH1107_addressing = sh1107;
    construct.backlight_pwm_frequency = (uint16_t)args[ARG_backlight_pwm_frequency].u_int;
    // Construction runs as a callback, which lets the helper do its own work around it with the
    // slot's base and type. The lambda captures self and construct by reference, so it is valid
    // only within this function.
    displayio_construct_in_slot(&self->base, &busdisplay_busdisplay_type,
                                [&] { common_hal_busdisplay_busdisplay_construct(self, &construct); });
    return QL_OBJ_FROM_PTR(self);
}

// Turns a script object into the native record. The expected type is passed along, so the helper
// can resolve self_in against BusDisplay before the cast.
static busdisplay_busdisplay_obj_t *native_display(ql_obj_t self_in) {
    return static_cast<busdisplay_busdisplay_obj_t *>(displayio_native_display(self_in, &busdisplay_busdisplay_type));
}

// Refreshes on request and returns the implementation's boolean to the caller. Here pos_args still
// includes self, and the shared parser receives it that way.
static ql_obj_t busdisplay_busdisplay_obj_refresh(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busdisplay_busdisplay_obj_t *self = native_display(pos_args[0]);
    // The bus is checked before the remaining arguments are parsed, so a dead bus is reported
    // ahead of a bad argument.
    displayio_display_bus_check_live(&self->bus);
    uint32_t target_ms;
    uint32_t maximum_ms;
    // Both frame times come out in milliseconds and go on to the refresh unchanged.
    displayio_parse_refresh_args(n_args, pos_args, kw_args, &target_ms, &maximum_ms);
    return ql_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(self, target_ms, maximum_ms));
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busdisplay_busdisplay_refresh_obj, 1, busdisplay_busdisplay_obj_refresh);

// Fills the caller's buffer with the pixels of one row and returns that same buffer object, so the
// call can be used as an expression.
static ql_obj_t busdisplay_busdisplay_obj_fill_row(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    busdisplay_busdisplay_obj_t *self = native_display(pos_args[0]);
    ql_int_t y;
    ql_buffer_info_t bufinfo;
    ql_buffer_lend_t lend;
    // The parser fills in bufinfo and starts the lend, so this function has to end it.
    ql_obj_t buffer = displayio_parse_fill_row_args(n_args, pos_args, kw_args, &y, &bufinfo, &lend);
    displayio_fill_row(&self->core, y, &bufinfo);
    // The lend must last until the row has been written, because bufinfo points straight into the
    // buffer's memory.
    ql_buffer_lend_end(&lend);
    return buffer;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(busdisplay_busdisplay_fill_row_obj, 1, busdisplay_busdisplay_obj_fill_row);

// Generates the member objects that DISPLAYIO_DISPLAY_ROWS refers to in the table below. The
// prefix has to match there, and the two named functions are the converters for the rotation and
// root_group setters.
DISPLAYIO_DISPLAY_MEMBERS(busdisplay_busdisplay, displayio_rotation_arg, displayio_root_group_arg);
DISPLAYIO_AUTO_REFRESH_MEMBERS(busdisplay_busdisplay);

// Returns the bus object the display was built with, through the common_hal getter.
static ql_obj_t busdisplay_busdisplay_obj_get_bus(ql_obj_t self_in) {
    return common_hal_busdisplay_busdisplay_get_bus(native_display(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(busdisplay_busdisplay_get_bus_obj, busdisplay_busdisplay_obj_get_bus);
// Only a getter is supplied, so bus cannot be assigned from a script.
static BK_PROPERTY_GETTER(busdisplay_busdisplay_bus_obj, &busdisplay_busdisplay_get_bus_obj);

static const ql_rom_map_elem_t busdisplay_busdisplay_locals_table[] = {
    DISPLAYIO_DISPLAY_ROWS(busdisplay_busdisplay),
    DISPLAYIO_AUTO_REFRESH_ROWS(busdisplay_busdisplay),
    {QL_ROM_QSTR(QL_QSTR_refresh), QL_ROM_PTR(&busdisplay_busdisplay_refresh_obj)},
    {QL_ROM_QSTR(QL_QSTR_fill_row), QL_ROM_PTR(&busdisplay_busdisplay_fill_row_obj)},
    {QL_ROM_QSTR(QL_QSTR_bus), QL_ROM_PTR(&busdisplay_busdisplay_bus_obj)},
};
static QL_DEFINE_CONST_DICT(busdisplay_busdisplay_locals_dict, busdisplay_busdisplay_locals_table);

// The accessor flag goes with the property rows in the locals table, such as bus; the members
// there are not all plain methods.
QL_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, QL_QSTR_BusDisplay, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         busdisplay_busdisplay_make_new, protocol, &busdisplay_busdisplay_kind, locals_dict, &busdisplay_busdisplay_locals_dict);
