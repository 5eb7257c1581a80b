// Buffer slices by element index.
#include "shared/runtime/buffer_helper.h"

#include "py/binary.h"

void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length) {
    int32_t len = (int32_t)*length;
    if (end < 0) {
        // An end still below zero here, as -12 over 10 elements gives -2, needs no clamp: start
        // ends up at least 0, so the count is 0.
        end += len;
    } else if (end > len) {
        end = len;
    }
    if (*start < 0) {
        *start += len;
        if (*start < 0) {
            *start = 0;
        }
    }
    *length = *start > end ? 0 : (size_t)(end - *start);
}

void *buffer_slice(ql_obj_t obj, int32_t start, int32_t end, ql_uint_t flags, size_t *length_out) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(obj, &bufinfo, flags | QL_BUFFER_RAISE_IF_UNSUPPORTED);
    size_t stride = ql_binary_get_size('@', (char)bufinfo.typecode, nullptr);
    // Indices count elements, not bytes: 10 bytes of 2-byte items make 5, and 1 to 3 gives byte
    // offset 2 and length 4.
    size_t length = bufinfo.len / stride;
    normalize_buffer_bounds(&start, end, &length);
    *length_out = length * stride;
    return static_cast<uint8_t *>(bufinfo.buf) + (size_t)start * stride;
}
