// Buffers that a native object keeps across calls.
//
// Between two uses of a kept buffer Python code runs, and it may resize the
// buffer object (its storage moves; the old block is left to the
// collector), give an instance of a subclass a new native part, or
// deinitialise the object that owns the storage.  A pointer or a length
// taken once is then stale, so a holder keeps the object and asks it again
// at each use through ql_held_buffer_get, and copes with a shorter answer or
// none.
#pragma once
#include "py/obj.h"
#include "py/ptr.h"

// Lives inside a collected, scanned object (the holder).
struct ql_held_buffer_t {
    ql_obj_t obj;       // the object asked, as the program gave it; null when nothing is held
    ql_ptr<void> last;  // the heap block of the last answer, kept alive for a consumer still reading it
    ql_int_t typecode;  // the element type when taken; an answer of another type is refused
};

// Asks obj for its buffer without raising: false when it offers none for
// flags or refuses (a deinitialised owner, an array over a buffer now too
// short).  For native code that reads a buffer it was not given in this
// call and must not raise there (the audio thread).
bool ql_buffer_ask(ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags);

// Takes obj's buffer for flags (QL_BUFFER_READ or QL_BUFFER_WRITE) and
// answers it in *bufinfo; TypeError when obj has no such buffer.
void ql_held_buffer_take(ql_held_buffer_t *held, ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags);
// Asks the object again.  False (and an empty *bufinfo) when nothing is
// held, when the object no longer offers the buffer (deinitialised) and
// when its element type changed.  Never raises and runs no Python code, so
// the audio thread may ask between the program's steps.
bool ql_held_buffer_get(ql_held_buffer_t *held, ql_buffer_info_t *bufinfo, ql_uint_t flags);
// Forgets the object (deinit).
void ql_held_buffer_release(ql_held_buffer_t *held);
