// microcontroller.Pin: printing by board name, and the pin validators.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/util/kit.h"

// The key of the first row of the table whose value is the pin, or null.
static qstr find_pin_row(const ql_rom_map_elem_t *table, size_t count, const mcu_pin_obj_t *pin) {
    // Pins are compared by object address, not by number or content, so the table has to hold the
    // very object that is being looked up.
    ql_obj_t wanted = QL_OBJ_FROM_PTR(pin);
    for (size_t i = 0; i < count; i++) {
        if (table[i].value == wanted) {
            return QL_OBJ_QSTR_VALUE(table[i].key);
        }
    }
    return QL_QSTRnull;
}

// Looks for the pin's board name first and falls back to its microcontroller.pin name. When
// neither table has the pin the outputs are left untouched, so callers have to initialise all
// three beforehand.
void get_pin_name(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name) {
    qstr row = find_pin_row(board_module_globals_table, board_module_globals_count, pin);
    // A null package marks a board name, which is how the print function tells the two-part form
    // from the three-part one.
    if (row != QL_QSTRnull) {
        *package = QL_QSTRnull;
        *module = QL_QSTR_board;
        *name = row;
        return;
    }
    row = find_pin_row(mcu_pin_globals_table, mcu_pin_globals_count, pin);
    if (row != QL_QSTRnull) {
        *package = QL_QSTR_microcontroller;
        *module = QL_QSTR_pin;
        *name = row;
    }
}

void shared_bindings_microcontroller_pin_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    const mcu_pin_obj_t *self = bk_self<const mcu_pin_obj_t>(self_in);
    qstr package = QL_QSTRnull;
    qstr module = QL_QSTRnull;
    qstr name = QL_QSTR_Pin;
    get_pin_name(self, &package, &module, &name);
    // A pin the board table names prints as board and its name; one found only in the second table
    // prints with the microcontroller.pin prefix.
    if (package != QL_QSTRnull) {
        ql_printf(print, "%q.%q.%q", package, module, name);
    } else {
        ql_printf(print, "%q.%q", module, name);
    }
}

// The type is given a print slot but no make_new, so a program cannot construct pins and has to
// use the existing objects.
QL_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, QL_QSTR_Pin, QL_TYPE_FLAG_NONE, print,
                         shared_bindings_microcontroller_pin_print);

// Checks the type only; a pin already in use passes.
const mcu_pin_obj_t *validate_obj_is_pin(ql_obj_t obj, qstr arg_name) {
    return ql_obj_to_ptr<const mcu_pin_obj_t>(ql_arg_validate_type(obj, &mcu_pin_type, arg_name));
}

// The same type check for an item of a sequence, where arg_name names the sequence and not the
// item.
const mcu_pin_obj_t *validate_obj_is_pin_in(ql_obj_t obj, qstr arg_name) {
    return ql_obj_to_ptr<const mcu_pin_obj_t>(ql_arg_validate_type_in(obj, &mcu_pin_type, arg_name));
}

// The type check comes first, because the free check needs a genuine pin. Nothing is claimed here,
// so a second call with the same pin succeeds too.
const mcu_pin_obj_t *validate_obj_is_free_pin(ql_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

// For optional pins: None becomes a null pointer, which callers have to handle.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ql_obj_t obj, qstr arg_name) {
    if (obj == ql_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // Null and None both count as nothing to check, and testing them first keeps them from
    // reaching common_hal_mcu_pin_is_free.
    if (pin != nullptr && QL_OBJ_FROM_PTR(pin) != ql_const_none && !common_hal_mcu_pin_is_free(pin)) {
        qstr package = QL_QSTRnull;
        qstr module = QL_QSTRnull;
        qstr name = QL_QSTR_Pin;
        // Only name goes into the message; its preset value Pin remains when neither table knows
        // the pin.
        get_pin_name(pin, &package, &module, &name);
        ql_raise_ValueError_varg(QL_MSG(arg_in_use), name);
    }
}

// Item i of a sequence, validated as a pin of the sequence arg_name.
static const mcu_pin_obj_t *pin_item(ql_obj_t seq, size_t i, qstr arg_name) {
    return validate_obj_is_pin_in(ql_obj_subscr(seq, QL_OBJ_NEW_SMALL_INT(i), QL_OBJ_SENTINEL), arg_name);
}

// Quadratic on purpose: sequences of pins are short, and later items are
// validated again so the first non-pin in scanning order is the one named.
const mcu_pin_obj_t *validate_no_duplicate_pins(ql_obj_t seq, qstr arg_name) {
    size_t n = (size_t)QL_OBJ_SMALL_INT_VALUE(ql_obj_len(seq));
    const mcu_pin_obj_t *last = nullptr;
    for (size_t i = 0; i < n; i++) {
        const mcu_pin_obj_t *pin = pin_item(seq, i, arg_name);
        last = pin;
        // Starting at i + 1 compares each pair once: three items give (0, 1), (0, 2) and (1, 2).
        for (size_t j = i + 1; j < n; j++) {
            const mcu_pin_obj_t *other = pin_item(seq, j, arg_name);
            last = other;
            if (other == pin) {
                ql_raise_TypeError_varg(QL_MSG(arg_contains_duplicate_pins), arg_name);
            }
        }
    }
    // This is the final item of the sequence, or null when the sequence is empty.
    return last;
}

// Checks each sequence on its own, then every item of the first against every item of the second.
// The error for a pin found in both names both arguments, and the result is the length of the
// first sequence.
size_t validate_no_duplicate_pins_2(ql_obj_t seq1, ql_obj_t seq2, qstr arg_name1, qstr arg_name2) {
    validate_no_duplicate_pins(seq1, arg_name1);
    validate_no_duplicate_pins(seq2, arg_name2);
    size_t n1 = (size_t)QL_OBJ_SMALL_INT_VALUE(ql_obj_len(seq1));
    size_t n2 = (size_t)QL_OBJ_SMALL_INT_VALUE(ql_obj_len(seq2));
    for (size_t i = 0; i < n1; i++) {
        const mcu_pin_obj_t *pin = pin_item(seq1, i, arg_name1);
        for (size_t j = 0; j < n2; j++) {
            if (pin_item(seq2, j, arg_name2) == pin) {
                ql_raise_TypeError_varg(QL_MSG(args_contain_duplicate_pins), arg_name1, arg_name2);
            }
        }
    }
    return n1;
}

void raise_ValueError_invalid_pin(void) {
    ql_arg_error_invalid(QL_QSTR_pin);
}

void raise_ValueError_invalid_pins(void) {
    ql_arg_error_invalid(QL_QSTR_pins);
}
