// digitalio.DigitalInOut: argument checks and the port's result codes
// turned into exceptions.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Gives Python programs control of one digital pin through the port's functions. Methods first
// make sure the object is live, then turn Python objects into the port's enums, call the port and
// pass any result code to check_result, which raises on failure. The direction is not kept here:
// is_output asks the port whenever it matters. It decides which properties apply, since drive_mode
// belongs to outputs and pull to inputs, while value can be read in both directions but set only
// on an output.
const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ql_obj_t obj) {
    return validate_obj_is_free_pin(obj, QL_QSTR_pin);
}

// Turns the port's two failure codes into ValueErrors; any other result returns quietly. Every
// port call here that gives a digitalinout_result_t must be wrapped in it, or its failure would go
// unnoticed.
static void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        ql_raise_ValueError_varg(QL_MSG(arg_in_use), (qstr)QL_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        ql_arg_error_invalid(QL_QSTR_pull);
    }
}

static bool is_output(digitalio_digitalinout_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT;
}

// DriveMode.OPEN_DRAIN or PUSH_PULL, else ValueError "Invalid drive_mode".
static digitalio_drive_mode_t validate_drive_mode(ql_obj_t obj) {
    // The modes are compared by address, which works because each is a single constant object.
    if (obj == QL_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)) {
        return DRIVE_MODE_OPEN_DRAIN;
    }
    if (obj != QL_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj)) {
        ql_arg_error_invalid(QL_QSTR_drive_mode);
    }
    return DRIVE_MODE_PUSH_PULL;
}

// The object, or the deinitialised error: every operation but deinit
// checks it first.
static digitalio_digitalinout_obj_t *check_for_deinit(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_digitalio_digitalinout_deinited);
}

static ql_obj_t digitalio_digitalinout_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const ql_obj_t *args) {
    // Exactly one positional argument, the pin, and no keywords.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    // The pin is checked before the allocation, so a wrong or busy pin raises without leaving an
    // object behind.
    const mcu_pin_obj_t *pin = common_hal_digitalio_validate_pin(args[0]);
    digitalio_digitalinout_obj_t *self =
        ql_obj_malloc_with_finaliser<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    // The port can still refuse at this point; check_result then raises and the new object is
    // never returned.
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(digitalio_digitalinout_deinit_obj, common_hal_digitalio_digitalinout_deinit);

// Makes the pin an output with its level and drive mode set in one port call. With no arguments it
// is driven low in push-pull mode.
static ql_obj_t digitalio_digitalinout_switch_to_output(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw) {
    enum { ARG_value, ARG_drive_mode };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_value, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_drive_mode, QL_ARG_OBJ, {.u_rom_obj = QL_ROM_PTR(&digitalio_drive_mode_push_pull_obj)}},
    };
    digitalio_digitalinout_obj_t *self = check_for_deinit(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is self, so the count and the pointer both move on by one:
    // switch_to_output(True) arrives with n_args 2 and one argument is parsed.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // An invalid mode raises here, before the port call, so the pin keeps its present state.
    digitalio_drive_mode_t drive_mode = validate_drive_mode(args[ARG_drive_mode].u_obj);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, args[ARG_value].u_bool, drive_mode));
    return ql_const_none;
}
// The 1 is the least number of positional arguments, which is self; value and drive_mode may both
// be left out.
static QL_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_output_obj, 1,
                                  digitalio_digitalinout_switch_to_output);

// Makes the pin an input. A pull the port cannot provide comes back as DIGITALINOUT_INVALID_PULL
// and is raised as an error about pull.
static ql_obj_t digitalio_digitalinout_switch_to_input(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw) {
    enum { ARG_pull };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pull, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    digitalio_digitalinout_obj_t *self = check_for_deinit(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    digitalio_pull_t pull = validate_pull(args[ARG_pull].u_obj, QL_QSTR_pull);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, pull));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_input_obj, 1,
                                  digitalio_digitalinout_switch_to_input);

static ql_obj_t digitalio_digitalinout_get_direction(ql_obj_t self_in) {
    return is_output(check_for_deinit(self_in)) ? QL_OBJ_FROM_PTR(&digitalio_direction_output_obj)
                                           : QL_OBJ_FROM_PTR(&digitalio_direction_input_obj);
}
static QL_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_direction_obj, digitalio_digitalinout_get_direction);

// Setting a direction always resets the pull, or the level and drive mode.
static ql_obj_t digitalio_digitalinout_set_direction(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = check_for_deinit(self_in);
    if (value == QL_OBJ_FROM_PTR(&digitalio_direction_input_obj)) {
        // Same effect as switch_to_input() with its default pull of None. A program that wants a
        // pull passes it to that method or sets the pull property afterwards.
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == QL_OBJ_FROM_PTR(&digitalio_direction_output_obj)) {
        // Same as switch_to_output() with its defaults, so the pin starts low. A line that must
        // start high needs switch_to_output(True), because setting direction and then value would
        // drive it low in between.
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        // Anything but the two Direction members raises with the pin left as it was.
        ql_arg_error_invalid(QL_QSTR_direction);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_direction_obj, digitalio_digitalinout_set_direction);
static BK_PROPERTY_GETSET(digitalio_digitalinout_direction_obj, &digitalio_digitalinout_get_direction_obj,
                          &digitalio_digitalinout_set_direction_obj);

// There is no direction check, so an output can be read back as well as an input.
static ql_obj_t digitalio_digitalinout_get_value(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_digitalio_digitalinout_get_value(check_for_deinit(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_value_obj, digitalio_digitalinout_get_value);

static ql_obj_t digitalio_digitalinout_set_value(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = check_for_deinit(self_in);
    // The level can only be set on an output; an input raises AttributeError and the port is not
    // called.
    if (!is_output(self)) {
        ql_raise_AttributeError(QL_MSG(cannot_set_value_when_input));
    }
    // Any Python object is accepted and judged by its truth value: 0 and None set the pin low, 1
    // and 5 set it high.
    common_hal_digitalio_digitalinout_set_value(self, ql_obj_is_true(value));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_value_obj, digitalio_digitalinout_set_value);
static BK_PROPERTY_GETSET(digitalio_digitalinout_value_obj, &digitalio_digitalinout_get_value_obj,
                          &digitalio_digitalinout_set_value_obj);

static ql_obj_t digitalio_digitalinout_get_drive_mode(ql_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = check_for_deinit(self_in);
    // Read and write both refuse on an input, where a drive mode has no meaning.
    if (!is_output(self)) {
        ql_raise_AttributeError(QL_MSG(drive_mode_not_used_when_input));
    }
    return common_hal_digitalio_digitalinout_get_drive_mode(self) == DRIVE_MODE_OPEN_DRAIN
               ? QL_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
               : QL_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj);
}
static QL_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_drive_mode_obj, digitalio_digitalinout_get_drive_mode);

static ql_obj_t digitalio_digitalinout_set_drive_mode(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = check_for_deinit(self_in);
    if (!is_output(self)) {
        ql_raise_AttributeError(QL_MSG(drive_mode_not_used_when_input));
    }
    // validate_drive_mode runs as an argument of the port call, so an invalid mode raises before
    // the port is reached.
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, validate_drive_mode(value)));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_drive_mode_obj, digitalio_digitalinout_set_drive_mode);
static BK_PROPERTY_GETSET(digitalio_digitalinout_drive_mode_obj, &digitalio_digitalinout_get_drive_mode_obj,
                          &digitalio_digitalinout_set_drive_mode_obj);

static ql_obj_t digitalio_digitalinout_get_pull(ql_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = check_for_deinit(self_in);
    // The reverse of the drive_mode test: an output has no pull to report.
    if (is_output(self)) {
        ql_raise_AttributeError(QL_MSG(pull_not_used_when_output));
    }
    switch (common_hal_digitalio_digitalinout_get_pull(self)) {
        case PULL_UP:
            return QL_OBJ_FROM_PTR(&digitalio_pull_up_obj);
        case PULL_DOWN:
            return QL_OBJ_FROM_PTR(&digitalio_pull_down_obj);
        // PULL_NONE becomes None, the same value a program passes to ask for no pull.
        default:
            return ql_const_none;
    }
}
static QL_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_pull_obj, digitalio_digitalinout_get_pull);

static ql_obj_t digitalio_digitalinout_set_pull(ql_obj_t self_in, ql_obj_t value) {
    digitalio_digitalinout_obj_t *self = check_for_deinit(self_in);
    if (is_output(self)) {
        ql_raise_AttributeError(QL_MSG(pull_not_used_when_output));
    }
    // Three steps nested in one line: the Python value is converted or rejected, the port applies
    // the pull, and its result code is checked.
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, QL_QSTR_pull)));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_pull_obj, digitalio_digitalinout_set_pull);
static BK_PROPERTY_GETSET(digitalio_digitalinout_pull_obj, &digitalio_digitalinout_get_pull_obj,
                          &digitalio_digitalinout_set_pull_obj);

// Each property row holds one object that joins a getter and a setter, so direction, value,
// drive_mode and pull can all be both read and assigned.
static const ql_rom_map_elem_t digitalio_digitalinout_locals_table[] = {
    BK_DEINIT_ROWS(digitalio_digitalinout_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_switch_to_output), QL_ROM_PTR(&digitalio_digitalinout_switch_to_output_obj)},
    {QL_ROM_QSTR(QL_QSTR_switch_to_input), QL_ROM_PTR(&digitalio_digitalinout_switch_to_input_obj)},
    {QL_ROM_QSTR(QL_QSTR_direction), QL_ROM_PTR(&digitalio_digitalinout_direction_obj)},
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&digitalio_digitalinout_value_obj)},
    {QL_ROM_QSTR(QL_QSTR_drive_mode), QL_ROM_PTR(&digitalio_digitalinout_drive_mode_obj)},
    {QL_ROM_QSTR(QL_QSTR_pull), QL_ROM_PTR(&digitalio_digitalinout_pull_obj)},
};
static QL_DEFINE_CONST_DICT(digitalio_digitalinout_locals_dict, digitalio_digitalinout_locals_table);

// The accessor flag accompanies the four property objects in the table, as it does for busio.UART.
QL_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, QL_QSTR_DigitalInOut, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         digitalio_digitalinout_make_new, locals_dict, &digitalio_digitalinout_locals_dict);
