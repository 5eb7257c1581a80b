// The scanner kinds of the keypad module: Keys, KeyMatrix and
// ShiftRegisterKeys.  Each construction builds its DigitalInOut objects,
// claiming every pin or none, and starts scanning; deinit stops scanning and
// releases the pins.
#pragma once
#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/keypad/scanners.h"
#include "shared-bindings/util/record_type.h"

// Declares, for each of the three scanner kinds, the type object, its link to the record type, and
// the functions that construct and tear down a scanner. The bindings validate a program's
// arguments and then call construct on a freshly allocated record; deinit ends that scanner's use
// of its pins.
extern const ql_obj_type_t keypad_keys_type;
// Ties the record type to its type object, so the type object has to be declared first.
BK_TYPE_OF(keypad_keys_obj_t, keypad_keys_type);
extern const ql_obj_type_t keypad_keymatrix_type;
BK_TYPE_OF(keypad_keymatrix_obj_t, keypad_keymatrix_type);
extern const ql_obj_type_t keypad_shiftregisterkeys_type;
BK_TYPE_OF(keypad_shiftregisterkeys_obj_t, keypad_shiftregisterkeys_type);

// Pins arrive as a pointer and a count. The last three arguments correspond to the fields of
// keypad_common_args_t, whose ranges keypad_validate_common_args enforces.
void common_hal_keypad_keys_construct(keypad_keys_obj_t *self, size_t num_pins, const mcu_pin_obj_t *const *pins,
                                      bool value_when_pressed, bool pull, ql_float_t interval, size_t max_events,
                                      uint8_t debounce_threshold);
void common_hal_keypad_keys_deinit(keypad_keys_obj_t *self);

// Row and column pins are separate arrays, each with its own count.
void common_hal_keypad_keymatrix_construct(keypad_keymatrix_obj_t *self, size_t num_row_pins,
                                           const mcu_pin_obj_t *const *row_pins, size_t num_column_pins,
                                           const mcu_pin_obj_t *const *column_pins, bool columns_to_anodes,
                                           ql_float_t interval, size_t max_events, uint8_t debounce_threshold);
void common_hal_keypad_keymatrix_deinit(keypad_keymatrix_obj_t *self);
size_t common_hal_keypad_keymatrix_get_row_count(keypad_keymatrix_obj_t *self);
size_t common_hal_keypad_keymatrix_get_column_count(keypad_keymatrix_obj_t *self);

// key_counts runs parallel to data_pins: the binding passes equal lengths, with each count at
// least 1. Both arrays live on the binding's stack, so whatever is needed after the call has to be
// copied.
void common_hal_keypad_shiftregisterkeys_construct(keypad_shiftregisterkeys_obj_t *self, const mcu_pin_obj_t *clock,
                                                   size_t num_data_pins, const mcu_pin_obj_t *const *data_pins,
                                                   const mcu_pin_obj_t *latch, bool value_to_latch,
                                                   size_t num_key_counts, const size_t *key_counts,
                                                   bool value_when_pressed, ql_float_t interval, size_t max_events,
                                                   uint8_t debounce_threshold);
void common_hal_keypad_shiftregisterkeys_deinit(keypad_shiftregisterkeys_obj_t *self);
