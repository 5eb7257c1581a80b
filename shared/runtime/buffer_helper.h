// Python-style start and end element indices over a buffer object, for the
// bindings that write or read part of a caller's buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/obj.h"

// Clamps start and end (element indices, negative ones counting from the
// end) to a buffer of *length elements and replaces *length by the count
// of elements between them (0 when start lies beyond end).
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length);
// The first byte of elements start..end of obj's buffer, asked for with
// flags (QL_BUFFER_READ or QL_BUFFER_WRITE); *length_out is the slice's
// length in bytes.  TypeError for an object without the buffer protocol.
void *buffer_slice(ql_obj_t obj, int32_t start, int32_t end, ql_uint_t flags, size_t *length_out);
