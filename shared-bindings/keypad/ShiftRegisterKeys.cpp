// keypad.ShiftRegisterKeys(*, clock, data, latch, value_to_latch=True,
// key_count, value_when_pressed, interval=0.02, max_events=64,
// debounce_threshold=1): `data` one pin or a sequence, `key_count` one
// count or one per data pin.  No pin may serve twice.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/keypad/scanner_locals.h"
#include "shared-bindings/keypad/scanners.h"

namespace {
// Builds the ShiftRegisterKeys type: its constructor turns keyword arguments into checked pins and
// counts, and hands them to the common_hal construct function. The data argument is resolved
// first, because the number of data pins decides how many key counts are accepted. Clock and latch
// follow, then comparisons between the pin roles and the checks shared with the other scanners;
// the object is allocated only after that. Deinit, events, key_count and reset come from the
// shared scanner macros, instantiated over this type's record.
void refuse_shared_pin(const mcu_pin_obj_t *pin, qstr name, const mcu_pin_obj_t *other, qstr other_name) {
    if (pin == other) {
        ql_raise_TypeError_varg(QL_MSG(args_contain_duplicate_pins), name, other_name);
    }
}
} // namespace

static ql_obj_t keypad_shiftregisterkeys_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                  const ql_obj_t *all_args) {
    // These values index args, so their order has to match the rows of allowed_args; a row added
    // to one needs its entry at the same place in the other.
    enum {
        ARG_clock, ARG_data, ARG_latch, ARG_value_to_latch, ARG_key_count, ARG_value_when_pressed, ARG_interval,
        ARG_max_events, ARG_debounce_threshold,
    };
    // The null default of interval stands for an omitted argument; keypad_validate_common_args
    // receives it together with the 0.02 fallback.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_clock, QL_ARG_OBJ | QL_ARG_REQUIRED | QL_ARG_KW_ONLY, {}},
        {QL_QSTR_data, QL_ARG_OBJ | QL_ARG_REQUIRED | QL_ARG_KW_ONLY, {}},
        {QL_QSTR_latch, QL_ARG_OBJ | QL_ARG_REQUIRED | QL_ARG_KW_ONLY, {}},
        {QL_QSTR_value_to_latch, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_key_count, QL_ARG_OBJ | QL_ARG_REQUIRED | QL_ARG_KW_ONLY, {}},
        {QL_QSTR_value_when_pressed, QL_ARG_BOOL | QL_ARG_REQUIRED | QL_ARG_KW_ONLY, {}},
        {QL_QSTR_interval, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_OBJ_NULL}},
        {QL_QSTR_max_events, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 64}},
        {QL_QSTR_debounce_threshold, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);

    const mcu_pin_obj_t *data[KEYPAD_MAX_PINS];
    size_t num_data;
    ql_obj_t data_in = args[ARG_data].u_obj;
    // A bare pin is treated as a sequence of one, so the code below sees an array and a count in
    // either case.
    if (ql_obj_is_type(data_in, &mcu_pin_type)) {
        data[0] = validate_obj_is_free_pin(data_in, QL_QSTR_data);
        num_data = 1;
    } else {
        // The duplicate check has to run before the copy: distinct pins cannot outnumber the
        // board's pins, and that is what keeps keypad_free_pins within data.
        validate_no_duplicate_pins(data_in, QL_QSTR_data);
        num_data = keypad_free_pins(data_in, QL_QSTR_data, data);
    }

    size_t counts[KEYPAD_MAX_PINS];
    ql_obj_t counts_in = args[ARG_key_count].u_obj;
    size_t num_counts = 1;
    if (ql_obj_is_small_int(counts_in) || ql_obj_is_type(counts_in, &ql_type_int)) {
        // A plain integer counts as a list of length 1, so it is accepted only with one data pin:
        // key_count=8 with two data pins is refused.
        ql_arg_validate_length(1, num_data, QL_QSTR_key_count);
        counts[0] = (size_t)ql_arg_validate_int_min(ql_obj_get_int(counts_in), 1, QL_QSTR_key_count);
    } else {
        // The length is matched against num_data before the loop writes anything, which also keeps
        // the writes to counts within KEYPAD_MAX_PINS.
        num_counts = ql_arg_validate_length((size_t)ql_obj_get_int(ql_obj_len(counts_in)), num_data,
                                            QL_QSTR_key_count);
        for (size_t i = 0; i < num_counts; i++) {
            // The sentinel as third argument makes this a read of the item rather than a store or
            // a delete.
            ql_obj_t count = ql_obj_subscr(counts_in, QL_OBJ_NEW_SMALL_INT((ql_int_t)i), QL_OBJ_SENTINEL);
            counts[i] = (size_t)ql_arg_validate_int_min(ql_obj_get_int(count), 1, QL_QSTR_key_count);
        }
    }

    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(args[ARG_clock].u_obj, QL_QSTR_clock);
    const mcu_pin_obj_t *latch = validate_obj_is_free_pin(args[ARG_latch].u_obj, QL_QSTR_latch);
    // Each pin is claimed once, so a pin given twice is refused here like
    // the other scanners refuse theirs.
    refuse_shared_pin(clock, QL_QSTR_clock, latch, QL_QSTR_latch);
    // The free check only looks at a pin's present state and claims nothing, so one pin passed in
    // two roles gets through it twice. Pairs within data were compared above; this loop covers
    // clock and latch against each data pin.
    for (size_t i = 0; i < num_data; i++) {
        refuse_shared_pin(clock, QL_QSTR_clock, data[i], QL_QSTR_data);
        refuse_shared_pin(latch, QL_QSTR_latch, data[i], QL_QSTR_data);
    }
    keypad_common_args_t common = keypad_validate_common_args(args[ARG_interval].u_obj, args[ARG_max_events].u_int,
                                                              args[ARG_debounce_threshold].u_int);
    // Allocation follows the argument checks, so an argument refused above leaves no half-built
    // object with a finaliser behind.
    keypad_shiftregisterkeys_obj_t *self =
        ql_obj_malloc_with_finaliser<keypad_shiftregisterkeys_obj_t>(&keypad_shiftregisterkeys_type);
    // data and counts are arrays on this function's stack; they are valid only for the duration of
    // the call.
    common_hal_keypad_shiftregisterkeys_construct(self, clock, num_data, data, latch, args[ARG_value_to_latch].u_bool,
                                                  num_counts, counts, args[ARG_value_when_pressed].u_bool,
                                                  common.interval, common.max_events, common.debounce_threshold);
    return QL_OBJ_FROM_PTR(self);
}

// The name matters: KEYPAD_SCANNER_LOCALS pastes the prefix onto _deinit_obj and expects to find
// this object.
static BK_DEFINE_DEINIT_OBJ(keypad_shiftregisterkeys_deinit_obj, common_hal_keypad_shiftregisterkeys_deinit);
// Defines the events, key_count and reset objects that the table below refers to, so it has to
// come before the table.
KEYPAD_SCANNER_MEMBERS(keypad_shiftregisterkeys, keypad_shiftregisterkeys_obj_t);

static const ql_rom_map_elem_t keypad_shiftregisterkeys_locals_dict_table[] = {
    KEYPAD_SCANNER_LOCALS(keypad_shiftregisterkeys),
};
static QL_DEFINE_CONST_DICT(keypad_shiftregisterkeys_locals_dict, keypad_shiftregisterkeys_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(keypad_shiftregisterkeys_type, QL_QSTR_ShiftRegisterKeys, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         keypad_shiftregisterkeys_make_new, locals_dict, &keypad_shiftregisterkeys_locals_dict);
