// keypad.Event: one key's press or release with the time it was seen.
#pragma once
#include "py/obj.h"
#include "shared-module/keypad/Event.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t keypad_event_type;
BK_TYPE_OF(keypad_event_obj_t, keypad_event_type);

// Only the low 16 bits of the key number are kept; the timestamp is stored
// as given.
void common_hal_keypad_event_construct(keypad_event_obj_t *self, ql_uint_t key_number, bool pressed,
                                       ql_obj_t timestamp);
ql_int_t common_hal_keypad_event_get_key_number(keypad_event_obj_t *self);
bool common_hal_keypad_event_get_pressed(keypad_event_obj_t *self);
bool common_hal_keypad_event_get_released(keypad_event_obj_t *self);
ql_obj_t common_hal_keypad_event_get_timestamp(keypad_event_obj_t *self);
