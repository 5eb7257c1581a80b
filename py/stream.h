// The stream protocol helpers.
//
// (Stand-in: the stream helpers come with their own issue; this declares the
// line reader that iteration of stream objects calls.)
#pragma once
#include "py/obj.h"

// The next function of stream objects: the next line, or null at the end.
ql_obj_t ql_stream_unbuffered_iter(ql_obj_t self);
