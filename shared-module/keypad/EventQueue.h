// The record of keypad.EventQueue: events encoded as 6-byte records in a
// ring buffer, two bytes of code (bit 15 pressed, bits 14-0 the key number,
// high byte first) and the timestamp's handle in machine byte order.
#pragma once
#include "py/obj.h"
#include "py/ptr.h"
#include "py/ringbuf.h"

struct keypad_eventqueue_obj_t;
typedef void (*keypad_event_handler_t)(keypad_eventqueue_obj_t *queue);

struct keypad_eventqueue_obj_t {
    ql_obj_base_t base;
    ringbuf_t encoded_events;
    bool overflowed;
    // Called after each stored event when set; the queues made here leave it
    // null.
    ql_code_ref<keypad_event_handler_t> event_handler;
};

// Stores the event unless the queue is full, in which case it sets
// `overflowed` and answers false.  Safe from the supervisor tick.
bool keypad_eventqueue_record(keypad_eventqueue_obj_t *self, size_t key_number, bool pressed, ql_obj_t timestamp);
