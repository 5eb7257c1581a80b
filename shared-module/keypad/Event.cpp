// keypad.Event's fields.
#include "shared-bindings/keypad/Event.h"

// Fills and reads the record of one key event. Only the pressed state is stored, and released is
// answered as its opposite, so the two cannot disagree.
void common_hal_keypad_event_construct(keypad_event_obj_t *self, ql_uint_t key_number, bool pressed,
                                       ql_obj_t timestamp) {
    // The field keeps 16 bits; the queue passes at most 15.
    self->key_number = (uint16_t)key_number;
    self->pressed = pressed;
    self->timestamp = timestamp;
}

ql_int_t common_hal_keypad_event_get_key_number(keypad_event_obj_t *self) {
    return self->key_number;
}

bool common_hal_keypad_event_get_pressed(keypad_event_obj_t *self) {
    return self->pressed;
}

bool common_hal_keypad_event_get_released(keypad_event_obj_t *self) {
    return !self->pressed;
}

ql_obj_t common_hal_keypad_event_get_timestamp(keypad_event_obj_t *self) {
    return self->timestamp;
}
