// The keypad module: the event types and the scanner members they share.
#include "shared-bindings/keypad/__init__.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/Event.h"
#include "shared-bindings/keypad/EventQueue.h"
#include "shared-bindings/keypad/scanners.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/keypad/__init__.h"

// Converts between key numbers and row and column pairs, checks the arguments that scanner
// constructors have in common, and publishes the module's types. The two matrix conversions are
// inverses of each other and number keys row by row. A constructor calls the argument and pin
// helpers before it builds its object; they raise on bad input and claim no pin themselves.
ql_obj_t keypad_matrix_key_number_to_row_column(size_t columns, size_t key_count, ql_obj_t key_number_in) {
    ql_int_t key_number = ql_arg_validate_int_range(ql_obj_get_int(key_number_in), 0, (ql_int_t)key_count - 1,
                                                    QL_QSTR_key_number);
    // With 3 columns, key 7 gives row 7 / 3 = 2 and column 7 % 3 = 1.
    ql_obj_t row_column[2] = {QL_OBJ_NEW_SMALL_INT(key_number / (ql_int_t)columns),
                              QL_OBJ_NEW_SMALL_INT(key_number % (ql_int_t)columns)};
    return ql_obj_new_tuple(2, row_column);
}

ql_obj_t keypad_matrix_row_column_to_key_number(size_t rows, size_t columns, ql_obj_t row_in, ql_obj_t column_in) {
    // Both indexes are checked separately, because a column that is too large would otherwise
    // produce the number of a key in a later row.
    ql_int_t row = ql_arg_validate_int_range(ql_obj_get_int(row_in), 0, (ql_int_t)rows - 1, QL_QSTR_row);
    ql_int_t column = ql_arg_validate_int_range(ql_obj_get_int(column_in), 0, (ql_int_t)columns - 1, QL_QSTR_column);
    // With 3 columns, row 2 and column 1 give 2 * 3 + 1 = 7, the reverse of the example above.
    return QL_OBJ_NEW_SMALL_INT(row * (ql_int_t)columns + column);
}

keypad_common_args_t keypad_validate_common_args(ql_obj_t interval, ql_int_t max_events, ql_int_t debounce_threshold) {
    keypad_common_args_t args;
    args.interval = ql_arg_validate_obj_float_non_negative(interval, 0.02f, QL_QSTR_interval);
    args.max_events = (size_t)ql_arg_validate_int_min(max_events, 1, QL_QSTR_max_events);
    // The range is checked on the wide integer before the cast, so narrowing to uint8_t cannot
    // change the value.
    args.debounce_threshold = (uint8_t)ql_arg_validate_int_range(debounce_threshold, 1, 127, QL_QSTR_debounce_threshold);
    return args;
}

size_t keypad_free_pins(ql_obj_t seq, qstr arg_name, const mcu_pin_obj_t **pins) {
    size_t n = (size_t)ql_obj_get_int(ql_obj_len(seq));
    for (size_t i = 0; i < n; i++) {
        // The first item that is not a free pin raises; the entries already written to pins are
        // plain pointers, so there is nothing to undo.
        pins[i] = validate_obj_is_free_pin(ql_obj_subscr(seq, QL_OBJ_NEW_SMALL_INT((ql_int_t)i), QL_OBJ_SENTINEL),
                                           arg_name);
    }
    return n;
}

static const ql_rom_map_elem_t keypad_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_keypad)},
    {QL_ROM_QSTR(QL_QSTR_Event), QL_ROM_PTR(&keypad_event_type)},
    {QL_ROM_QSTR(QL_QSTR_EventQueue), QL_ROM_PTR(&keypad_eventqueue_type)},
    {QL_ROM_QSTR(QL_QSTR_KeyMatrix), QL_ROM_PTR(&keypad_keymatrix_type)},
    {QL_ROM_QSTR(QL_QSTR_Keys), QL_ROM_PTR(&keypad_keys_type)},
    {QL_ROM_QSTR(QL_QSTR_ShiftRegisterKeys), QL_ROM_PTR(&keypad_shiftregisterkeys_type)},
};
// Makes ql_module_keypad out of the table; the next line registers it under the name keypad.
BK_DEFINE_MODULE(keypad, keypad_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_keypad, ql_module_keypad);
