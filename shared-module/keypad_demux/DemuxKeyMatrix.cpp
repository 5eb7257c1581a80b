// keypad_demux.DemuxKeyMatrix: each demultiplexer row is addressed in turn
// (address pin 0 the least significant bit) and the columns are read.
#include "shared-bindings/keypad_demux/DemuxKeyMatrix.h"

#include "py/objtuple.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/digitalio/pins.h"
#include "supervisor/port_heap.h"

namespace {

// Scans a key matrix whose rows sit behind a demultiplexer, so n address pins select one of 2 to
// the power n rows. Construction claims the pins, stores them as two tuples, allocates counters
// and queue, sets the pin directions and only then starts the scanner. The engine then calls the
// scan through the function table, and each reading passes through debouncing into the event
// queue. The cast from scanner to matrix relies on the scanner head standing first in the record.
keypad_demux_demuxkeymatrix_obj_t *demux_of(keypad_scanner_obj_t *scanner) {
    return reinterpret_cast<keypad_demux_demuxkeymatrix_obj_t *>(scanner);
}

size_t tuple_len(ql_obj_t tuple) {
    return ql_obj_to_ptr<ql_obj_tuple_t>(tuple)->len;
}

void demuxkeymatrix_scan_now(keypad_scanner_obj_t *scanner, ql_obj_t timestamp) {
    keypad_demux_demuxkeymatrix_obj_t *self = demux_of(scanner);
    size_t address_pins = tuple_len(self->row_addr_digitalinouts);
    size_t columns = tuple_len(self->column_digitalinouts);
    size_t rows = (size_t)1 << address_pins;
    for (size_t row = 0; row < rows; row++) {
        // Row 5 is binary 101, so with three address pins, pins 0 and 2 go high and pin 1 goes
        // low.
        for (size_t bit = 0; bit < address_pins; bit++) {
            common_hal_digitalio_digitalinout_set_value(keypad_dio(self->row_addr_digitalinouts, bit),
                                                        (row >> bit) & 1);
        }
        // The column levels need a moment to settle after the address changes; reading at once
        // could still show the previous row.
        common_hal_mcu_delay_us(5);
        for (size_t column = 0; column < columns; column++) {
            bool level = common_hal_digitalio_digitalinout_get_value(keypad_dio(self->column_digitalinouts, column));
            // With 3 address pins and 4 columns, row 5 and column 2 give key 2 + 5 * 4 = 22, or
            // transposed 5 + 2 * 8 = 21. Either way the keys run from 0 to 31 without gaps, which
            // matches the count that sizes the debounce counters.
            size_t key = self->transpose ? row + column * rows : column + row * columns;
            // A pressed key moves its column away from the idle level: to low when
            // columns_to_anodes selected the pull-up, to high otherwise. The inequality yields
            // true for pressed in both cases.
            keypad_debounce_and_record(scanner, key, level != self->columns_to_anodes, timestamp);
        }
    }
}

size_t demuxkeymatrix_get_key_count(keypad_scanner_obj_t *scanner) {
    keypad_demux_demuxkeymatrix_obj_t *self = demux_of(scanner);
    return ((size_t)1 << tuple_len(self->row_addr_digitalinouts)) * tuple_len(self->column_digitalinouts);
}

const keypad_scanner_funcs_t keymatrix_funcs = {demuxkeymatrix_scan_now, demuxkeymatrix_get_key_count};

constexpr size_t kMaxPins = 32;

} // namespace

void common_hal_keypad_demux_demuxkeymatrix_construct(keypad_demux_demuxkeymatrix_obj_t *self, size_t num_row_addr_pins,
                                                      const mcu_pin_obj_t *const *row_addr_pins,
                                                      size_t num_column_pins, const mcu_pin_obj_t *const *column_pins,
                                                      bool columns_to_anodes, bool transpose, ql_float_t interval,
                                                      size_t max_events, uint8_t debounce_threshold,
                                                      bool use_gc_allocator) {
    // Until keypad_start_common stores the queue the scanner counts as deinitialised, so a deinit
    // after a failed construction returns at once.
    common_hal_keypad_deinit_core(&self->base);
    const mcu_pin_obj_t *pins[kMaxPins];
    ql_obj_t dios[kMaxPins];
    size_t n = num_row_addr_pins + num_column_pins;
    for (size_t i = 0; i < n; i++) {
        pins[i] = i < num_row_addr_pins ? row_addr_pins[i] : column_pins[i - num_row_addr_pins];
    }
    // A failure past the claim (an event queue too large for the heap)
    // gives the pins back.
    digitalio_claim_pins_for(n, pins, dios, use_gc_allocator, [&] {
        self->row_addr_digitalinouts = use_gc_allocator ? ql_obj_new_tuple(num_row_addr_pins, dios)
                                                        : ql_obj_new_port_tuple(num_row_addr_pins, dios);
        ql_obj_t *column_dios = dios + num_row_addr_pins;
        self->column_digitalinouts = use_gc_allocator ? ql_obj_new_tuple(num_column_pins, column_dios)
                                                      : ql_obj_new_port_tuple(num_column_pins, column_dios);
        self->columns_to_anodes = columns_to_anodes;
        self->transpose = transpose;
        // The function table and both tuples must be in place before keypad_allocate_common, which
        // asks for the key count to size the counters.
        self->base.funcs = &keymatrix_funcs;
        keypad_eventqueue_obj_t *events =
            keypad_allocate_common(&self->base, interval, max_events, debounce_threshold, use_gc_allocator);
        for (size_t i = 0; i < num_row_addr_pins; i++) {
            common_hal_digitalio_digitalinout_switch_to_output(keypad_dio(self->row_addr_digitalinouts, i), false,
                                                               DRIVE_MODE_PUSH_PULL);
        }
        for (size_t i = 0; i < num_column_pins; i++) {
            common_hal_digitalio_digitalinout_switch_to_input(keypad_dio(self->column_digitalinouts, i),
                                                              columns_to_anodes ? PULL_UP : PULL_DOWN);
        }
        // This comes last because it registers the scanner and scans at once; from then on the
        // tick may scan too, and that needs the pin directions set.
        keypad_start_common(&self->base, events);
    });
}

void common_hal_keypad_demux_demuxkeymatrix_deinit(keypad_demux_demuxkeymatrix_obj_t *self) {
    if (common_hal_keypad_deinited(&self->base)) {
        return;
    }
    // Deregistering takes the list lock, so no scan is under way when the pins are released and
    // the tick starts none afterwards.
    keypad_deregister_scanner(&self->base);
    digitalio_release_claimed_pins(self->row_addr_digitalinouts);
    digitalio_release_claimed_pins(self->column_digitalinouts);
    self->row_addr_digitalinouts = ql_const_none;
    self->column_digitalinouts = ql_const_none;
    common_hal_keypad_deinit_core(&self->base);
}

// Transposing swaps the reported shape: 3 address pins and 4 columns give 8 rows by 4 columns, or
// 4 rows by 8 columns when transposed.
size_t common_hal_keypad_demux_demuxkeymatrix_get_row_count(keypad_demux_demuxkeymatrix_obj_t *self) {
    size_t addressed = (size_t)1 << tuple_len(self->row_addr_digitalinouts);
    return self->transpose ? tuple_len(self->column_digitalinouts) : addressed;
}

size_t common_hal_keypad_demux_demuxkeymatrix_get_column_count(keypad_demux_demuxkeymatrix_obj_t *self) {
    size_t addressed = (size_t)1 << tuple_len(self->row_addr_digitalinouts);
    return self->transpose ? addressed : tuple_len(self->column_digitalinouts);
}
