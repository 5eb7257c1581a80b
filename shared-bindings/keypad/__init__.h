// What the key scanner types share: the checks of their common arguments
// and the matrix numbering.
#pragma once
#include "py/obj.h"
#include "py/objfun.h"
#include "py/objproperty.h"

struct mcu_pin_obj_t;

// The checks every scanner constructor makes of interval (a number, 0 or
// more; 0.02 s when omitted), max_events (1 or more) and
// debounce_threshold (1 to 127).
struct keypad_common_args_t {
    ql_float_t interval;
    size_t max_events;
    uint8_t debounce_threshold;
};
// key_number_to_row_column and row_column_to_key_number of a matrix of
// rows x columns keys (key_count of them): ValueError naming the argument
// out of range.
ql_obj_t keypad_matrix_key_number_to_row_column(size_t columns, size_t key_count, ql_obj_t key_number_in);
ql_obj_t keypad_matrix_row_column_to_key_number(size_t rows, size_t columns, ql_obj_t row_in, ql_obj_t column_in);
keypad_common_args_t keypad_validate_common_args(ql_obj_t interval, ql_int_t max_events, ql_int_t debounce_threshold);
// Each item of the sequence checked as a free pin (named `arg_name`) into
// `pins`, which holds room for every board pin; the count.  Call it after a
// duplicate check, which bounds the count.
size_t keypad_free_pins(ql_obj_t seq, qstr arg_name, const mcu_pin_obj_t **pins);
