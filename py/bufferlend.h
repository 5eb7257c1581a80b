// Buffers lent to a native call for its length.
//
// A native call that writes into an array or bytearray through the pointer
// it took (a readinto whose device waits) may let another thread's code
// run in its middle (a sound source's read on the audio output's thread).
// Resized meanwhile, the object would move to a new block and the call's
// bytes would land in the old one.  While the lend lasts, a resize of an
// array whose storage holds any of the lent bytes, from any thread, raises
// BufferError, as for a buffer whose memory is exported.  The lend is of
// the memory, not of the object, so a memoryview (or a slice of one) over
// an array lends the array.
#pragma once
#include <cstddef>

#include "py/nlr.h"
#include "py/obj.h"

struct ql_buffer_lend_t {
    nlr_jump_callback_node_t callback;  // first: the node the jump chain holds
    const uint8_t *start;               // the lent bytes, or null
    size_t n;
    ql_buffer_lend_t *next;             // the next open lend, of any thread
};

// Lends obj's buffer (any object with the buffer protocol; anything else
// lends nothing) until ql_buffer_lend_end, or until an exception leaves the
// frame.
void ql_buffer_lend_begin(ql_buffer_lend_t *lend, ql_obj_t obj);
void ql_buffer_lend_end(ql_buffer_lend_t *lend);
// BufferError when any of the n bytes of storage at items is lent now.
void ql_buffer_lend_check_resize(const void *items, size_t n);

// A lend that outlasts the native call starting it (an asynchronous
// transfer's, beside which other tasks run): held for `owner` (the transfer's
// record) until ql_buffer_lend_release(owner).  Holding again replaces the
// owner's lend.  Eight slots, more than the buses that can have a
// transfer in flight at once; every VM start forgets them all.
void ql_buffer_lend_hold(const void *owner, const void *buf, size_t n);
void ql_buffer_lend_release(const void *owner);
void ql_buffer_lend_reset(void);
