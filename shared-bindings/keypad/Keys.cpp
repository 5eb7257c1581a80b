// keypad.Keys(pins, *, value_when_pressed, pull=True, interval=0.02,
// max_events=64, debounce_threshold=1).
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/scanner_locals.h"
#include "shared-bindings/keypad/scanners.h"

// Binds the scanner for keys that each have a pin of their own. The constructor checks the pin
// list and the timing options, gathers the pins into a local array, then allocates the object and
// passes everything to the scanner's construct function. All its Python members, apart from the
// deinit object defined here, come from the macros shared with the other scanners.
static ql_obj_t keypad_keys_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *all_args) {
    enum { ARG_pins, ARG_value_when_pressed, ARG_pull, ARG_interval, ARG_max_events, ARG_debounce_threshold };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pins, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_value_when_pressed, QL_ARG_BOOL | QL_ARG_REQUIRED | QL_ARG_KW_ONLY, {}},
        {QL_QSTR_pull, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_interval, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_OBJ_NULL}},
        {QL_QSTR_max_events, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 64}},
        {QL_QSTR_debounce_threshold, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t pins_in = args[ARG_pins].u_obj;
    // A pin listed twice would give two key numbers to one input, so duplicates are refused before
    // any pin is claimed.
    validate_no_duplicate_pins(pins_in, QL_QSTR_pins);
    ql_obj_len(pins_in);
    // A null interval stands for an omitted one; the shared check resolves it and validates the
    // queue size and debounce threshold too.
    keypad_common_args_t common = keypad_validate_common_args(args[ARG_interval].u_obj, args[ARG_max_events].u_int,
                                                              args[ARG_debounce_threshold].u_int);
    const mcu_pin_obj_t *pins[KEYPAD_MAX_PINS];
    // A key's number is its position in the list, so the order of the pins must be kept here.
    size_t num_pins = keypad_free_pins(pins_in, QL_QSTR_pin, pins);
    // Nothing is allocated until the arguments have passed, so the finaliser never meets an object
    // left behind by a failed check.
    keypad_keys_obj_t *self = ql_obj_malloc_with_finaliser<keypad_keys_obj_t>(&keypad_keys_type);
    common_hal_keypad_keys_construct(self, num_pins, pins, args[ARG_value_when_pressed].u_bool, args[ARG_pull].u_bool,
                                     common.interval, common.max_events, common.debounce_threshold);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(keypad_keys_deinit_obj, common_hal_keypad_keys_deinit);
KEYPAD_SCANNER_MEMBERS(keypad_keys, keypad_keys_obj_t);

static const ql_rom_map_elem_t keypad_keys_locals_dict_table[] = {
    KEYPAD_SCANNER_LOCALS(keypad_keys),
};
static QL_DEFINE_CONST_DICT(keypad_keys_locals_dict, keypad_keys_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(keypad_keys_type, QL_QSTR_Keys, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, keypad_keys_make_new,
                         locals_dict, &keypad_keys_locals_dict);
