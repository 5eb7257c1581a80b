// The records of the keypad module's scanner kinds; each begins with the
// engine's scanner head.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/keypad/__init__.h"

// Most pins one scanner claims, more than the board has.
constexpr size_t KEYPAD_MAX_PINS = 32;

// One pin per key.
struct keypad_keys_obj_t {
    keypad_scanner_obj_t base;
    ql_obj_t digitalinouts;  // tuple of DigitalInOut
    bool value_when_pressed;
};

// A row-and-column matrix with diodes.
struct keypad_keymatrix_obj_t {
    keypad_scanner_obj_t base;
    ql_obj_t row_digitalinouts;
    ql_obj_t column_digitalinouts;
    bool columns_to_anodes;
};

// Keys read through chains of parallel-in serial-out shift registers.
struct keypad_shiftregisterkeys_obj_t {
    keypad_scanner_obj_t base;
    ql_obj_t clock;  // DigitalInOut
    ql_obj_t latch;  // DigitalInOut
    ql_obj_t data_pins;  // tuple of DigitalInOut
    ql_ptr<uint32_t> key_counts;  // keys behind each data pin
    uint32_t num_key_counts;
    uint32_t max_key_count;
    bool value_when_pressed;
    bool value_to_latch;
};
