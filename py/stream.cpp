// The stream protocol helpers.
//
// (Stand-in: the stream helpers come with their own issue.  Until then no
// type is a stream, so reading lines is never reached.)
#include "py/stream.h"
#include "py/runtime.h"

ql_obj_t ql_stream_unbuffered_iter(ql_obj_t self) {
    ql_raise_NotImplementedError(nullptr);
}
