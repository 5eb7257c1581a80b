// The display-kind protocol: what the display registry, the display stream
// and the wait loop after a run ask of an object that lives in a display
// slot or a display-bus slot.  Its type carries the record in its protocol
// slot (name `protocol_display_kind`), as an audio source's type carries
// the sample protocol, so a new kind is known by its type alone: no list
// of kinds is kept anywhere.
//
// Every operation takes the slot (the object in place, its type pointer
// first).  Operations a kind lacks are null; `displayio_kind_op` below
// turns a kind's own typed function into one.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

struct framebuffer_p_t;

// Where the display stream reads a display's pixels.
enum displayio_stream_read_t : uint8_t {
    DISPLAYIO_STREAM_NONE,    // not streamed
    DISPLAYIO_STREAM_RENDER,  // rendered through the display core, one block at a time
    DISPLAYIO_STREAM_MEMORY,  // read in place from `frame_memory`
};

// A display's pixels in memory, laid out as its colour space packs them.
struct displayio_frame_memory_t {
    const uint8_t *pixels;  // null: there is no memory (yet)
    uint32_t first_pixel_offset;
    uint32_t row_stride;
};

struct displayio_kind_p_t {
    uint16_t name;  // QL_QSTR_protocol_display_kind
    // A display's core; null for a display bus.
    displayio_display_core_t *(*core)(void *self);
    // Draws what changed now, without frame pacing; false when it could not
    // (too soon after the last refresh, or the bus is busy).
    bool (*refresh)(void *self);
    // The background step: an automatic refresh when due, or the end of an
    // update under way.
    void (*background)(void *self);
    // Gives back everything the object holds (pins, buses, memory).
    void (*release)(void *self);
    // After a run: a kept display shows the console again; a kept bus moves
    // what it uses off the collected heap.
    void (*reset)(void *self);
    // Marks what the object references on the collected heap.
    void (*collect_ptrs)(void *self);
    // The bus object a display uses (kept with it as the primary bus), or null.
    void *(*bus)(void *self);
    // The object was deinitialised but keeps its type for the program that
    // still holds it: the slot is free for a new one.
    bool (*released)(void *self);
    displayio_stream_read_t stream;
    void (*frame_memory)(void *self, displayio_frame_memory_t *memory);
    // A display that refreshes only when asked (its panel wears, or an
    // update takes seconds): the milliseconds before it may refresh again.
    // The wait loop after a run refreshes such a primary display once, when
    // it shows the console.
    uint32_t (*refresh_wait)(void *self);
    // A display bus that is also a framebuffer: its framebuffer protocol.
    const framebuffer_p_t *framebuffer;
};

// The record of the object's type, or null when it is none of a display kind.
const displayio_kind_p_t *displayio_kind_of(const ql_obj_base_t *base);

// A kind's operation from its own typed function: `displayio_kind_op<T, f>`
// calls f with the slot as T and the operation's other arguments.
template <typename T, auto f, typename... Args>
auto displayio_kind_op(void *self, Args... args) {
    return f(static_cast<T *>(self), args...);
}

// The display core of a record whose core member is `core`.
template <typename T>
displayio_display_core_t *displayio_kind_core(void *self) {
    return &static_cast<T *>(self)->core;
}
