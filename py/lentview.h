// Memory lent to Python code for the length of one native call.
//
// Native code that hands Python code a view of memory that lives only for
// the call (a stack buffer, a library's or a driver's buffer) lends it
// through a ql_lent_view_t in its own frame.  When the lend ends, normally
// or because an exception passes the frame, the view and every view made
// from it (slices, casts, memoryview() of it) are released: any later use
// raises ValueError, and none of them reaches the memory again.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/nlr.h"
#include "py/obj.h"

struct ql_lent_view_t {
    nlr_jump_callback_node_t callback;  // first: the node the jump chain holds
    ql_obj_t views;                     // the lent view, or a list of it and the views made from it
    uint8_t *items;                     // the memory lent
    uint8_t *stage;                     // its copy on the heap, which the view shows instead, or null
    size_t n;
    bool writable;
};

// Lends n bytes at items (writable: Python code may store into them) and
// answers the view.  Memory a view cannot point at (above the handle range:
// a host library's buffer) is lent through a copy on the heap, which the
// end of a writable lend copies back.  The frame ends the lend with
// ql_lent_view_end before it returns; an exception that leaves the frame
// ends it on the way, without copying back.
ql_obj_t ql_lent_view_begin(ql_lent_view_t *lease, void *items, size_t n, bool writable);
void ql_lent_view_end(ql_lent_view_t *lease);

// For the memoryview code: `view` was just made from the memoryview
// `source`; when source is lent, view is released with it.
void ql_lent_view_made_from(ql_obj_t source, ql_obj_t view);
