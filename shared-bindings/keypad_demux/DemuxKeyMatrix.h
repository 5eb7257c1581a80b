// keypad_demux.DemuxKeyMatrix: a key matrix whose rows are selected through
// a binary demultiplexer on the address pins.
#pragma once
#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/keypad/__init__.h"
#include "shared-bindings/util/record_type.h"

struct keypad_demux_demuxkeymatrix_obj_t {
    keypad_scanner_obj_t base;
    ql_obj_t row_addr_digitalinouts;  // tuple of DigitalInOut
    ql_obj_t column_digitalinouts;
    bool columns_to_anodes;
    bool transpose;
};

extern const ql_obj_type_t keypad_demux_demuxkeymatrix_type;
BK_TYPE_OF(keypad_demux_demuxkeymatrix_obj_t, keypad_demux_demuxkeymatrix_type);

// The port heap holds the pins, tuples, counters and queue when
// use_gc_allocator is false (a matrix that outlives the VM).
void common_hal_keypad_demux_demuxkeymatrix_construct(keypad_demux_demuxkeymatrix_obj_t *self, size_t num_row_addr_pins,
                                                      const mcu_pin_obj_t *const *row_addr_pins,
                                                      size_t num_column_pins, const mcu_pin_obj_t *const *column_pins,
                                                      bool columns_to_anodes, bool transpose, ql_float_t interval,
                                                      size_t max_events, uint8_t debounce_threshold,
                                                      bool use_gc_allocator);
void common_hal_keypad_demux_demuxkeymatrix_deinit(keypad_demux_demuxkeymatrix_obj_t *self);
// Logical rows and columns: 2^n by m, or m by 2^n with transpose.
size_t common_hal_keypad_demux_demuxkeymatrix_get_row_count(keypad_demux_demuxkeymatrix_obj_t *self);
size_t common_hal_keypad_demux_demuxkeymatrix_get_column_count(keypad_demux_demuxkeymatrix_obj_t *self);
