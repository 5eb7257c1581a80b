// keypad.KeyMatrix: rows driven one at a time, columns read through the
// diodes of pressed keys.
#include "py/objtuple.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/keypad/scanners.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/digitalio/pins.h"

namespace {

// Scans a key matrix and hands the state of each row and column crossing to the shared debounce
// code. Construction claims the pins, keeps them as a row tuple and a column tuple, allocates the
// event queue and starts the scanner; the function table then leads to the scan. The cast from
// scanner to matrix relies on the scanner record standing first in the matrix record. Deinit takes
// the scanner out, releases the pins and leaves None in both tuple fields.
keypad_keymatrix_obj_t *matrix_of(keypad_scanner_obj_t *scanner) {
    return reinterpret_cast<keypad_keymatrix_obj_t *>(scanner);
}

size_t tuple_len(ql_obj_t tuple) {
    return ql_obj_to_ptr<ql_obj_tuple_t>(tuple)->len;
}

// The level at which rows and columns rest: high when the columns are at the anodes, low
// otherwise. A scan drives the selected row to the opposite level.
digitalio_pull_t idle_pull(const keypad_keymatrix_obj_t *self) {
    return self->columns_to_anodes ? PULL_UP : PULL_DOWN;
}

void keymatrix_scan_now(keypad_scanner_obj_t *scanner, ql_obj_t timestamp) {
    keypad_keymatrix_obj_t *self = matrix_of(scanner);
    size_t rows = tuple_len(self->row_digitalinouts);
    size_t columns = tuple_len(self->column_digitalinouts);
    for (size_t row = 0; row < rows; row++) {
        digitalio_digitalinout_obj_t *row_dio = keypad_dio(self->row_digitalinouts, row);
        // With columns_to_anodes true the row goes low and a pressed key pulls its column low, so
        // level false != true counts as pressed. With false, all levels are reversed.
        common_hal_digitalio_digitalinout_switch_to_output(row_dio, !self->columns_to_anodes, DRIVE_MODE_PUSH_PULL);
        for (size_t column = 0; column < columns; column++) {
            bool level = common_hal_digitalio_digitalinout_get_value(keypad_dio(self->column_digitalinouts, column));
            // Keys are numbered row by row: with 4 columns, row 2 and column 1 make key 9.
            keypad_debounce_and_record(scanner, row * columns + column, level != self->columns_to_anodes, timestamp);
        }
        // Back to the idle level before letting go, so the row settles fast.
        common_hal_digitalio_digitalinout_set_value(row_dio, self->columns_to_anodes);
        // Gives the driven level a microsecond to take hold before only the pull keeps the row
        // there. The row must be an input again before the next one is driven, or two rows would
        // act on the columns at once.
        common_hal_mcu_delay_us(1);
        common_hal_digitalio_digitalinout_switch_to_input(row_dio, idle_pull(self));
    }
}

size_t keymatrix_get_key_count(keypad_scanner_obj_t *scanner) {
    return tuple_len(matrix_of(scanner)->row_digitalinouts) * tuple_len(matrix_of(scanner)->column_digitalinouts);
}

const keypad_scanner_funcs_t keymatrix_funcs = {keymatrix_scan_now, keymatrix_get_key_count};

} // namespace

void common_hal_keypad_keymatrix_construct(keypad_keymatrix_obj_t *self, size_t num_row_pins,
                                           const mcu_pin_obj_t *const *row_pins, size_t num_column_pins,
                                           const mcu_pin_obj_t *const *column_pins, bool columns_to_anodes,
                                           ql_float_t interval, size_t max_events, uint8_t debounce_threshold) {
    // The same call that ends deinit, made before anything here can fail.
    common_hal_keypad_deinit_core(&self->base);
    // Rows and columns together must not exceed KEYPAD_MAX_PINS, the size of both arrays.
    const mcu_pin_obj_t *pins[KEYPAD_MAX_PINS];
    ql_obj_t dios[KEYPAD_MAX_PINS];
    for (size_t i = 0; i < num_row_pins + num_column_pins; i++) {
        pins[i] = i < num_row_pins ? row_pins[i] : column_pins[i - num_row_pins];
    }
    // A failure past the claim (an event queue too large for the heap)
    // gives the pins back.
    digitalio_claim_pins_for(num_row_pins + num_column_pins, pins, dios, true, [&] {
        self->row_digitalinouts = ql_obj_new_tuple(num_row_pins, dios);
        self->column_digitalinouts = ql_obj_new_tuple(num_column_pins, dios + num_row_pins);
        self->columns_to_anodes = columns_to_anodes;
        self->base.funcs = &keymatrix_funcs;
        keypad_eventqueue_obj_t *events =
            keypad_allocate_common(&self->base, interval, max_events, debounce_threshold, true);
        // Rows start as inputs too, so that outside its turn in a scan no row is driven.
        for (size_t i = 0; i < num_row_pins + num_column_pins; i++) {
            common_hal_digitalio_digitalinout_switch_to_input(ql_obj_to_ptr<digitalio_digitalinout_obj_t>(dios[i]),
                                                              idle_pull(self));
        }
        // Starting comes last, as a scan needs the tuples, the polarity and the pulls set up
        // above.
        keypad_start_common(&self->base, events);
    });
}

void common_hal_keypad_keymatrix_deinit(keypad_keymatrix_obj_t *self) {
    if (common_hal_keypad_deinited(&self->base)) {
        return;
    }
    // The scanner goes first, because a scan reads the tuples whose pins are released next.
    keypad_deregister_scanner(&self->base);
    digitalio_release_claimed_pins(self->row_digitalinouts);
    digitalio_release_claimed_pins(self->column_digitalinouts);
    self->row_digitalinouts = ql_const_none;
    self->column_digitalinouts = ql_const_none;
    common_hal_keypad_deinit_core(&self->base);
}

// Needs a live object: after deinit the field holds None, which has no tuple length.
size_t common_hal_keypad_keymatrix_get_row_count(keypad_keymatrix_obj_t *self) {
    return tuple_len(self->row_digitalinouts);
}

size_t common_hal_keypad_keymatrix_get_column_count(keypad_keymatrix_obj_t *self) {
    return tuple_len(self->column_digitalinouts);
}
