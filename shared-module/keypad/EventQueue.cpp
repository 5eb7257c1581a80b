// The event queue: 6-byte records in a ring buffer that the supervisor tick
// appends to and the main thread takes from.  Nothing locks: on this board
// an interrupt runs whole between two statements of the main thread, so a
// record is never seen half-written.
#include "shared-bindings/keypad/EventQueue.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/Event.h"
#include "supervisor/port.h"

namespace {
// Packs key events into a byte ring and unpacks them in the order they went in. Recording appends
// a whole record or nothing, and both ways of getting an event take a code and its timestamp
// together, so the ring's content stays aligned on record boundaries.
constexpr size_t kRecordSize = 6;
constexpr uint16_t kPressedBit = 0x8000;
} // namespace

void common_hal_keypad_eventqueue_construct(keypad_eventqueue_obj_t *self, size_t max_events, bool use_gc_allocator) {
    size_t size = max_events * kRecordSize;
    if (use_gc_allocator) {
        ringbuf_alloc(&self->encoded_events, size);
    } else {
        uint8_t *buf = static_cast<uint8_t *>(port_malloc(size, false));
        if (buf == nullptr) {
            m_malloc_fail(size);
        }
        ringbuf_init(&self->encoded_events, buf, size);
    }
    self->overflowed = false;
    self->event_handler = nullptr;
}

bool keypad_eventqueue_record(keypad_eventqueue_obj_t *self, size_t key_number, bool pressed, ql_obj_t timestamp) {
    // Room for the whole record is checked before the first byte goes in, since a code without its
    // timestamp would misalign every later read. A full queue refuses the new event and keeps the
    // old ones.
    if (ringbuf_num_empty(&self->encoded_events) < kRecordSize) {
        self->overflowed = true;
        return false;
    }
    // Key 5 gives 0x8005 when pressed and 0x0005 when released.
    uint16_t code = (uint16_t)((pressed ? kPressedBit : 0) | (key_number & 0x7fff));
    ringbuf_put16(&self->encoded_events, code);
    ringbuf_put_n(&self->encoded_events, reinterpret_cast<const uint8_t *>(&timestamp), sizeof(timestamp));
    if (self->event_handler.get() != nullptr) {
        self->event_handler.get()(self);
    }
    return true;
}

bool common_hal_keypad_eventqueue_get_into(keypad_eventqueue_obj_t *self, keypad_event_obj_t *event) {
    int code = ringbuf_get16(&self->encoded_events);
    // A negative code means that no record is waiting; the event is left untouched.
    if (code < 0) {
        return false;
    }
    ql_obj_t timestamp;
    ringbuf_get_n(&self->encoded_events, reinterpret_cast<uint8_t *>(&timestamp), sizeof(timestamp));
    common_hal_keypad_event_construct(event, (ql_uint_t)code & 0x7fff, (code & kPressedBit) != 0, timestamp);
    return true;
}

ql_obj_t common_hal_keypad_eventqueue_get(keypad_eventqueue_obj_t *self) {
    // Allocated before a record is taken, so a failed allocation loses no event; with an empty
    // queue it is freed again.
    keypad_event_obj_t *event = ql_obj_malloc<keypad_event_obj_t>(&keypad_event_type);
    if (common_hal_keypad_eventqueue_get_into(self, event)) {
        return QL_OBJ_FROM_PTR(event);
    }
    m_free(event);
    return ql_const_none;
}

// Also ends the overflowed state, which taking events out does not.
void common_hal_keypad_eventqueue_clear(keypad_eventqueue_obj_t *self) {
    ringbuf_clear(&self->encoded_events);
    self->overflowed = false;
}

size_t common_hal_keypad_eventqueue_get_length(keypad_eventqueue_obj_t *self) {
    return ringbuf_num_filled(&self->encoded_events) / kRecordSize;
}

bool common_hal_keypad_eventqueue_get_overflowed(keypad_eventqueue_obj_t *self) {
    return self->overflowed;
}
