// keypad.EventQueue: a scanner's queue of events, oldest first.
#pragma once
#include "py/obj.h"
#include "shared-module/keypad/Event.h"
#include "shared-module/keypad/EventQueue.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t keypad_eventqueue_type;
BK_TYPE_OF(keypad_eventqueue_obj_t, keypad_eventqueue_type);

// Room for max_events events, on the collected heap or on the port heap
// (MemoryError when it has none left).
void common_hal_keypad_eventqueue_construct(keypad_eventqueue_obj_t *self, size_t max_events, bool use_gc_allocator);
// The oldest event as a new Event, or None.
ql_obj_t common_hal_keypad_eventqueue_get(keypad_eventqueue_obj_t *self);
// Moves the oldest event into `event`; false (event untouched) when empty.
bool common_hal_keypad_eventqueue_get_into(keypad_eventqueue_obj_t *self, keypad_event_obj_t *event);
void common_hal_keypad_eventqueue_clear(keypad_eventqueue_obj_t *self);
size_t common_hal_keypad_eventqueue_get_length(keypad_eventqueue_obj_t *self);
bool common_hal_keypad_eventqueue_get_overflowed(keypad_eventqueue_obj_t *self);
