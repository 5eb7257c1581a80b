// keypad.KeyMatrix(row_pins, column_pins, *, columns_to_anodes=True,
// interval=0.02, max_events=64, debounce_threshold=1); key (row, column) is
// row * columns + column.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/scanner_locals.h"
#include "shared-bindings/keypad/scanners.h"

// Binds the row-and-column key scanner to Python. The constructor checks the options and both pin
// lists, collects the pins into local arrays, and only then allocates and starts the scanner
// object. Members common to scanners come from shared macros; what is added here is the conversion
// between a key number and its row and column, in both directions. Those conversions use the
// scanner's own counts and refuse a scanner that has been deinitialised.
static ql_obj_t keypad_keymatrix_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *all_args) {
    enum { ARG_row_pins, ARG_column_pins, ARG_columns_to_anodes, ARG_interval, ARG_max_events, ARG_debounce_threshold };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_row_pins, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_column_pins, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_columns_to_anodes, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_interval, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_OBJ_NULL}},
        {QL_QSTR_max_events, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 64}},
        {QL_QSTR_debounce_threshold, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t rows_in = args[ARG_row_pins].u_obj;
    ql_obj_t columns_in = args[ARG_column_pins].u_obj;
    // The lengths are not used; the calls are made so that an argument without a length raises
    // before any other check is done.
    ql_obj_len(rows_in);
    ql_obj_len(columns_in);
    // An omitted interval arrives as a null object instead of a number, so the shared check can
    // tell it from a value the caller passed and apply the default.
    keypad_common_args_t common = keypad_validate_common_args(args[ARG_interval].u_obj, args[ARG_max_events].u_int,
                                                              args[ARG_debounce_threshold].u_int);
    // Both lists are checked together, because a pin used as a row may not appear again as a
    // column.
    validate_no_duplicate_pins_2(rows_in, columns_in, QL_QSTR_row_pins, QL_QSTR_column_pins);
    // Fixed arrays of KEYPAD_MAX_PINS entries avoid a heap allocation. Only the leading entries
    // are filled, so the counts returned below must travel with them.
    const mcu_pin_obj_t *rows[KEYPAD_MAX_PINS];
    const mcu_pin_obj_t *columns[KEYPAD_MAX_PINS];
    size_t num_rows = keypad_free_pins(rows_in, QL_QSTR_pin, rows);
    size_t num_columns = keypad_free_pins(columns_in, QL_QSTR_pin, columns);
    // Allocation follows the validation, so a bad argument never leaves an object whose finaliser
    // would run on an unbuilt scanner.
    keypad_keymatrix_obj_t *self = ql_obj_malloc_with_finaliser<keypad_keymatrix_obj_t>(&keypad_keymatrix_type);
    common_hal_keypad_keymatrix_construct(self, num_rows, rows, num_columns, columns,
                                          args[ARG_columns_to_anodes].u_bool, common.interval, common.max_events,
                                          common.debounce_threshold);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(keypad_keymatrix_deinit_obj, common_hal_keypad_keymatrix_deinit);
// The prefix must be the same one given to KEYPAD_SCANNER_LOCALS in the table below, as that is
// how the table finds these members.
KEYPAD_SCANNER_MEMBERS(keypad_keymatrix, keypad_keymatrix_obj_t);

static ql_obj_t keypad_keymatrix_key_number_to_row_column(ql_obj_t self_in, ql_obj_t key_number_in) {
    auto *self = bk_checked_self<keypad_keymatrix_obj_t>(self_in, common_hal_keypad_deinited);
    // Only the column count is needed to split the number: with 4 columns, key 6 is row 6 / 4 = 1
    // and column 6 % 4 = 2. The key count goes along as the limit for the number.
    return keypad_matrix_key_number_to_row_column(common_hal_keypad_keymatrix_get_column_count(self),
                                                  common_hal_keypad_generic_get_key_count(&self->base), key_number_in);
}
static QL_DEFINE_CONST_FUN_OBJ_2(keypad_keymatrix_key_number_to_row_column_obj,
                                 keypad_keymatrix_key_number_to_row_column);

static ql_obj_t keypad_keymatrix_row_column_to_key_number(ql_obj_t self_in, ql_obj_t row_in, ql_obj_t column_in) {
    auto *self = bk_checked_self<keypad_keymatrix_obj_t>(self_in, common_hal_keypad_deinited);
    // The reverse calculation: with 4 columns, row 1 and column 2 give 1 * 4 + 2 = 6. The row
    // count does not enter the sum and serves as the limit for the row.
    return keypad_matrix_row_column_to_key_number(common_hal_keypad_keymatrix_get_row_count(self),
                                                  common_hal_keypad_keymatrix_get_column_count(self), row_in,
                                                  column_in);
}
static QL_DEFINE_CONST_FUN_OBJ_3(keypad_keymatrix_row_column_to_key_number_obj,
                                 keypad_keymatrix_row_column_to_key_number);

static const ql_rom_map_elem_t keypad_keymatrix_locals_dict_table[] = {
    KEYPAD_SCANNER_LOCALS(keypad_keymatrix),
    {QL_ROM_QSTR(QL_QSTR_key_number_to_row_column), QL_ROM_PTR(&keypad_keymatrix_key_number_to_row_column_obj)},
    {QL_ROM_QSTR(QL_QSTR_row_column_to_key_number), QL_ROM_PTR(&keypad_keymatrix_row_column_to_key_number_obj)},
};
static QL_DEFINE_CONST_DICT(keypad_keymatrix_locals_dict, keypad_keymatrix_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(keypad_keymatrix_type, QL_QSTR_KeyMatrix, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         keypad_keymatrix_make_new, locals_dict, &keypad_keymatrix_locals_dict);
