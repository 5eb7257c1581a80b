// A byte FIFO over a fixed array: the key-event queues and the bytes typed
// into the web console and the display stream wait in one.
//
// All size bytes are usable: the used count tells a full buffer from an
// empty one.  Nothing here locks; a producer and a consumer in different
// contexts exclude each other themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/ptr.h"

// Invariant: used <= size; next_read and next_write lie in 0..size-1 and
// next_write == (next_read + used) % size.
struct ringbuf_t {
    ql_ptr<uint8_t> buf;
    uint32_t size;
    uint32_t used;
    uint32_t next_read;
    uint32_t next_write;
};

// Uses the caller's storage of size bytes, empty; answers whether storage
// was given.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size);
// Storage of size bytes on the collected heap (MemoryError when there is
// none), then as ringbuf_init.  There is no function that frees it: it goes
// with its owner.
bool ringbuf_alloc(ringbuf_t *r, size_t size);
void ringbuf_clear(ringbuf_t *r);
size_t ringbuf_num_empty(const ringbuf_t *r);
size_t ringbuf_num_filled(const ringbuf_t *r);
// The oldest byte (0..255), removed; -1 when empty.
int ringbuf_get(ringbuf_t *r);
// Two bytes, removed, as first * 256 + second; -1 (nothing removed) when
// fewer than two are held.
int ringbuf_get16(ringbuf_t *r);
// Appends a byte: 0, or -1 when full (nothing stored).
int ringbuf_put(ringbuf_t *r, uint8_t v);
// Appends the high, then the low byte: 0, or -1 (nothing stored) when fewer
// than two bytes are free.
int ringbuf_put16(ringbuf_t *r, uint16_t v);
// Stores bytes from data until n are stored or the buffer is full; answers
// how many.  Never overwrites.
size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, size_t n);
// Moves bytes out until n are moved or the buffer is empty; answers how many.
size_t ringbuf_get_n(ringbuf_t *r, uint8_t *data, size_t n);
// Drops the last byte equal to v and every byte before it; answers how many
// were dropped (0: no byte equals v, nothing dropped).
size_t ringbuf_drop_through_last(ringbuf_t *r, uint8_t v);
