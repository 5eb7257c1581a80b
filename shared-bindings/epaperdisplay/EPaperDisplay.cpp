// epaperdisplay.EPaperDisplay: argument checks over the display in
// shared-module/epaperdisplay.
#include "shared-bindings/epaperdisplay/EPaperDisplay.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/display_members.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/command_sequence.h"

// The single-command refresh sequence of a refresh_display_command given as
// a number: the command, no data, no delay.
static uint8_t refresh_command_sequence[3];

// Reads the arguments in a fixed order: numbers first, then the pin, rotation and bus checks, then
// the display slot, and last the sequence buffers. An error in any of the early steps is raised
// before a slot has been asked for. The core's constructor runs only after all three sequences
// have passed their check.
static ql_obj_t epaperdisplay_epaperdisplay_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                     const ql_obj_t *all_args) {
    // These names index args, so they must stay in the same order as the rows of allowed_args; a
    // new argument needs an entry at the same position in both.
    enum {
        ARG_display_bus, ARG_start_sequence, ARG_stop_sequence, ARG_width, ARG_height, ARG_ram_width, ARG_ram_height,
        ARG_colstart, ARG_rowstart, ARG_rotation, ARG_set_column_window_command, ARG_set_row_window_command,
        ARG_set_current_column_command, ARG_set_current_row_command, ARG_write_black_ram_command,
        ARG_black_bits_inverted, ARG_write_color_ram_command, ARG_color_bits_inverted, ARG_highlight_color,
        ARG_highlight_color2, ARG_refresh_display_command, ARG_refresh_time, ARG_busy_pin, ARG_busy_state,
        ARG_seconds_per_frame, ARG_always_toggle_chip_select, ARG_grayscale, ARG_advanced_color_epaper,
        ARG_spectra6, ARG_two_byte_sequence_length, ARG_start_up_time, ARG_address_little_endian,
    };
    // Times are taken as objects so that both integers and floats are accepted, and the color
    // command so that None can be told from a number. The refresh command is an object because it
    // may be a number or a buffer.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_display_bus, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_start_sequence, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_stop_sequence, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_width, QL_ARG_INT | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_height, QL_ARG_INT | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_ram_width, QL_ARG_INT | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_ram_height, QL_ARG_INT | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_colstart, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_rowstart, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_rotation, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_set_column_window_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = NO_COMMAND}},
        {QL_QSTR_set_row_window_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = NO_COMMAND}},
        {QL_QSTR_set_current_column_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = NO_COMMAND}},
        {QL_QSTR_set_current_row_command, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = NO_COMMAND}},
        {QL_QSTR_write_black_ram_command, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_black_bits_inverted, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_write_color_ram_command, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_color_bits_inverted, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_highlight_color, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0x000000}},
        {QL_QSTR_highlight_color2, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0x000000}},
        {QL_QSTR_refresh_display_command, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_refresh_time, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(40)}},
        {QL_QSTR_busy_pin, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_busy_state, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_seconds_per_frame, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(180)}},
        {QL_QSTR_always_toggle_chip_select, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_grayscale, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_advanced_color_epaper, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_spectra6, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_two_byte_sequence_length, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_start_up_time, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_address_little_endian, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The numbers are converted first: a conversion (__float__, __int__)
    // may run code that resizes or frees the sequence buffers, or makes a
    // display of its own, so the buffers and the slot are taken after.
    ql_float_t refresh_time = ql_obj_get_float(args[ARG_refresh_time].u_obj);
    ql_float_t seconds_per_frame = ql_obj_get_float(args[ARG_seconds_per_frame].u_obj);
    ql_float_t start_up_time = ql_obj_get_float(args[ARG_start_up_time].u_obj);
    // None means that there is no color command and becomes NO_COMMAND, the same mark that the
    // window and current position commands get when they are left out.
    ql_obj_t color_command = args[ARG_write_color_ram_command].u_obj;
    uint16_t write_color_ram_command =
        color_command == ql_const_none ? NO_COMMAND : (uint16_t)ql_obj_get_int(color_command);
    ql_obj_t refresh_command = args[ARG_refresh_display_command].u_obj;
    ql_int_t command;
    // Only tests whether the argument is a number; a buffer gives false here and is read further
    // down. The value in command may be used only when this is true.
    bool refresh_is_command = ql_obj_get_int_maybe(refresh_command, &command);
    const mcu_pin_obj_t *busy_pin = validate_obj_is_free_pin_or_none(args[ARG_busy_pin].u_obj, QL_QSTR_busy_pin);
    ql_int_t rotation = args[ARG_rotation].u_int;
    // The constructor refuses a rotation such as 45, whereas the rotation property set up below
    // takes any integer and leaves its handling to the core.
    displayio_validate_rotation(rotation);
    displayio_display_bus_validate(args[ARG_display_bus].u_obj);
    // The slot stays empty (typed None) until every argument is read.
    primary_display_t *slot = allocate_display_or_raise();
    // The record is built in place in the slot, so self and slot are the same address and the
    // object returned at the end lives there, not in an allocation of its own.
    epaperdisplay_epaperdisplay_obj_t *self = reinterpret_cast<epaperdisplay_epaperdisplay_obj_t *>(slot);
    ql_buffer_info_t start;
    // The buffer info holds a pointer into the caller's object, not a copy. Code added between
    // here and the construct call must not run Python code, which could resize the object and
    // leave the pointer stale.
    ql_get_buffer_raise(args[ARG_start_sequence].u_obj, &start, QL_BUFFER_READ);
    ql_buffer_info_t stop;
    ql_get_buffer_raise(args[ARG_stop_sequence].u_obj, &stop, QL_BUFFER_READ);
    // One flag sets the width of the length field for the start, stop and refresh sequences alike,
    // so the three cannot be in different formats.
    bool two_byte = args[ARG_two_byte_sequence_length].u_bool;
    ql_buffer_info_t refresh;
    if (refresh_is_command) {
        // This buffer is static and shared by every constructor call, so the next call that gets a
        // number as its refresh command overwrites it.
        refresh_command_sequence[0] = (uint8_t)command;
        refresh_command_sequence[1] = 0;
        refresh_command_sequence[2] = 0;
        refresh.buf = refresh_command_sequence;
        // The length field is one or two bytes wide, and both of its bytes are zero here. Command
        // 0x12 therefore becomes 12 00 in the one-byte format, and 12 00 00 in the two-byte
        // format.
        refresh.len = two_byte ? 3 : 2;
    } else if (!ql_get_buffer(refresh_command, &refresh, QL_BUFFER_READ)) {
        // Reached when the argument is neither a number nor a readable buffer. The slot has not
        // been given its type yet, so it still counts as empty.
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_refresh_display_command);
    }
    // Sending a sequence never reads past its end.
    displayio_sequence_validate(static_cast<const uint8_t *>(start.buf), (uint16_t)start.len, two_byte,
                                QL_QSTR_start_sequence);
    displayio_sequence_validate(static_cast<const uint8_t *>(stop.buf), (uint16_t)stop.len, two_byte,
                                QL_QSTR_stop_sequence);
    // A sequence made from a number goes through the same check as one from a buffer. Each check
    // passes its own argument's name, so an error can point to the sequence at fault.
    displayio_sequence_validate(static_cast<const uint8_t *>(refresh.buf), (uint16_t)refresh.len, two_byte,
                                QL_QSTR_refresh_display_command);

    // The braces zero the whole record, so a field that is added to it later and not set here
    // reads as 0, false or null and not as stack garbage.
    epaperdisplay_construct_args_t construct = {};
    construct.bus = args[ARG_display_bus].u_obj;
    construct.start_sequence = static_cast<const uint8_t *>(start.buf);
    // Uses the same cast as the check above, so the length handed over is the length that was
    // checked. The stop and refresh lengths follow the same rule, and a change to one side has to
    // be made on the other.
    construct.start_sequence_len = (uint16_t)start.len;
    construct.start_up_time = start_up_time;
    construct.stop_sequence = static_cast<const uint8_t *>(stop.buf);
    construct.stop_sequence_len = (uint16_t)stop.len;
    construct.width = (uint16_t)args[ARG_width].u_int;
    construct.height = (uint16_t)args[ARG_height].u_int;
    construct.ram_width = (uint16_t)args[ARG_ram_width].u_int;
    construct.ram_height = (uint16_t)args[ARG_ram_height].u_int;
    // The start offsets are signed, unlike the sizes above, so a negative value such as -8 arrives
    // as -8.
    construct.colstart = (int16_t)args[ARG_colstart].u_int;
    construct.rowstart = (int16_t)args[ARG_rowstart].u_int;
    construct.rotation = (uint16_t)rotation;
    construct.set_column_window_command = (uint16_t)args[ARG_set_column_window_command].u_int;
    construct.set_row_window_command = (uint16_t)args[ARG_set_row_window_command].u_int;
    construct.set_current_column_command = (uint16_t)args[ARG_set_current_column_command].u_int;
    construct.set_current_row_command = (uint16_t)args[ARG_set_current_row_command].u_int;
    construct.write_black_ram_command = (uint16_t)args[ARG_write_black_ram_command].u_int;
    construct.black_bits_inverted = args[ARG_black_bits_inverted].u_bool;
    construct.write_color_ram_command = write_color_ram_command;
    construct.color_bits_inverted = args[ARG_color_bits_inverted].u_bool;
    construct.highlight_color = (uint32_t)args[ARG_highlight_color].u_int;
    construct.highlight_color2 = (uint32_t)args[ARG_highlight_color2].u_int;
    construct.refresh_sequence = static_cast<const uint8_t *>(refresh.buf);
    construct.refresh_sequence_len = (uint16_t)refresh.len;
    construct.refresh_time = refresh_time;
    construct.busy_pin = busy_pin;
    construct.busy_state = args[ARG_busy_state].u_bool;
    construct.seconds_per_frame = seconds_per_frame;
    construct.always_toggle_chip_select = args[ARG_always_toggle_chip_select].u_bool;
    construct.grayscale = args[ARG_grayscale].u_bool;
    construct.acep = args[ARG_advanced_color_epaper].u_bool;
    construct.spectra6 = args[ARG_spectra6].u_bool;
    construct.two_byte_sequence_length = two_byte;
    construct.address_little_endian = args[ARG_address_little_endian].u_bool;
    // The slot's type is handed over together with the construction, so that the slot does not
    // pass for an e-paper display while its arguments are still being read. The lambda holds self
    // and construct by reference, so it has to run before this function returns.
    displayio_construct_in_slot(&self->base, &epaperdisplay_epaperdisplay_type,
                                [&] { common_hal_epaperdisplay_epaperdisplay_construct(self, &construct); });
    return QL_OBJ_FROM_PTR(self);
}

// DISPLAYIO_DISPLAY_MEMBERS calls a function of exactly this name, so it must stay above the place
// where that macro is used. The cast is valid because the type asked for is the one whose record
// this is.
static epaperdisplay_epaperdisplay_obj_t *native_display(ql_obj_t self_in) {
    return static_cast<epaperdisplay_epaperdisplay_obj_t *>(
        displayio_native_display(self_in, &epaperdisplay_epaperdisplay_type));
}

// Replaces the start sequence and the frame interval of an existing display. The interval is
// optional, but leaving it out sets 180 seconds; it does not keep the present value.
static ql_obj_t epaperdisplay_epaperdisplay_obj_update_refresh_mode(size_t n_args, const ql_obj_t *pos_args,
                                                                    ql_map_t *kw_args) {
    enum { ARG_start_sequence, ARG_seconds_per_frame };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_start_sequence, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_seconds_per_frame, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_SMALL_INT(180)}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Leaves self out of the parsing. The function object below demands at least one positional
    // argument, so n_args - 1 cannot wrap around.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Converted before the sequence is taken: __float__ may resize it.
    ql_float_t seconds_per_frame = ql_obj_get_float(args[ARG_seconds_per_frame].u_obj);
    epaperdisplay_epaperdisplay_obj_t *self = native_display(pos_args[0]);
    ql_buffer_info_t start;
    ql_get_buffer_raise(args[ARG_start_sequence].u_obj, &start, QL_BUFFER_READ);
    // The format comes from the display's own record, since this method has no argument for it. A
    // new sequence must use the same length width as the display does.
    displayio_sequence_validate(static_cast<const uint8_t *>(start.buf), (uint16_t)start.len,
                                self->two_byte_sequence_length, QL_QSTR_start_sequence);
    epaperdisplay_epaperdisplay_change_refresh_mode_parameters(self, static_cast<const uint8_t *>(start.buf),
                                                               (uint16_t)start.len, seconds_per_frame);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(epaperdisplay_epaperdisplay_update_refresh_mode_obj, 1,
                                  epaperdisplay_epaperdisplay_obj_update_refresh_mode);

// Raises instead of waiting when the core does not refresh. A script can read time_to_refresh
// first and sleep for that long.
static ql_obj_t epaperdisplay_epaperdisplay_obj_refresh(ql_obj_t self_in) {
    epaperdisplay_epaperdisplay_obj_t *self = native_display(self_in);
    // The bus is checked before the refresh begins, so an error from this check comes before the
    // core is asked to do anything.
    displayio_display_bus_check_live(&self->bus);
    if (!common_hal_epaperdisplay_epaperdisplay_refresh(self)) {
        // A refresh that Ctrl-C stopped ends with the KeyboardInterrupt.
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        // The core answers false both for a refresh that came too early and for one that was
        // interrupted. Pending exceptions are raised just above, so this line is reached only when
        // there were none.
        ql_raise_RuntimeError(QL_MSG(refresh_too_soon));
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_epaperdisplay_refresh_obj, epaperdisplay_epaperdisplay_obj_refresh);

static ql_obj_t epaperdisplay_epaperdisplay_obj_get_time_to_refresh(ql_obj_t self_in) {
    // The core counts in milliseconds and Python gets seconds as a float, so 2500 becomes 2.5 and
    // parts of a second are kept.
    uint32_t ms = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(native_display(self_in));
    return ql_obj_new_float((ql_float_t)ms / 1000.0f);
}
static QL_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_epaperdisplay_get_time_to_refresh_obj,
                                 epaperdisplay_epaperdisplay_obj_get_time_to_refresh);
// Only a getter is given, so the property cannot be assigned; busy and bus below are set up the
// same way.
static BK_PROPERTY_GETTER(epaperdisplay_epaperdisplay_time_to_refresh_obj,
                          &epaperdisplay_epaperdisplay_get_time_to_refresh_obj);

static ql_obj_t epaperdisplay_epaperdisplay_obj_get_busy(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_epaperdisplay_epaperdisplay_get_busy(native_display(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_epaperdisplay_get_busy_obj, epaperdisplay_epaperdisplay_obj_get_busy);
static BK_PROPERTY_GETTER(epaperdisplay_epaperdisplay_busy_obj, &epaperdisplay_epaperdisplay_get_busy_obj);

// Generates the width, height, rotation and root_group functions and their property objects, which
// the locals table below refers to. The two helpers named here accept any integer as a rotation
// and None as an empty root group. A group that the core refuses raises ValueError.
DISPLAYIO_DISPLAY_MEMBERS(epaperdisplay_epaperdisplay, displayio_rotation_arg, displayio_root_group_arg);

static ql_obj_t epaperdisplay_epaperdisplay_obj_get_bus(ql_obj_t self_in) {
    return common_hal_epaperdisplay_epaperdisplay_get_bus(native_display(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_epaperdisplay_get_bus_obj, epaperdisplay_epaperdisplay_obj_get_bus);
static BK_PROPERTY_GETTER(epaperdisplay_epaperdisplay_bus_obj, &epaperdisplay_epaperdisplay_get_bus_obj);

// The auto_refresh and brightness rows are not listed, so this type does not offer those members;
// a refresh is requested through the refresh method.
static const ql_rom_map_elem_t epaperdisplay_epaperdisplay_locals_table[] = {
    DISPLAYIO_DISPLAY_ROWS(epaperdisplay_epaperdisplay),
    {QL_ROM_QSTR(QL_QSTR_update_refresh_mode), QL_ROM_PTR(&epaperdisplay_epaperdisplay_update_refresh_mode_obj)},
    {QL_ROM_QSTR(QL_QSTR_refresh), QL_ROM_PTR(&epaperdisplay_epaperdisplay_refresh_obj)},
    {QL_ROM_QSTR(QL_QSTR_time_to_refresh), QL_ROM_PTR(&epaperdisplay_epaperdisplay_time_to_refresh_obj)},
    {QL_ROM_QSTR(QL_QSTR_busy), QL_ROM_PTR(&epaperdisplay_epaperdisplay_busy_obj)},
    {QL_ROM_QSTR(QL_QSTR_bus), QL_ROM_PTR(&epaperdisplay_epaperdisplay_bus_obj)},
};
static QL_DEFINE_CONST_DICT(epaperdisplay_epaperdisplay_locals_dict, epaperdisplay_epaperdisplay_locals_table);

// The accessor flag goes with the property objects in the locals, such as width and busy, whose
// getters have to run when the attribute is read. This type is also the one that native_display
// checks self against and that the constructor gives to the slot.
QL_DEFINE_CONST_OBJ_TYPE(epaperdisplay_epaperdisplay_type, QL_QSTR_EPaperDisplay, QL_TYPE_FLAG_ACCESSOR_MEMBERS,
                         make_new, epaperdisplay_epaperdisplay_make_new, protocol, &epaperdisplay_epaperdisplay_kind, locals_dict,
                         &epaperdisplay_epaperdisplay_locals_dict);
