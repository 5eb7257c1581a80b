// An animated GIF being written: one fixed 128-colour table, frames stored
// uncompressed (every LZW sub-block starts with a clear code, so codes stay
// 8 bits wide and no dictionary is kept), staged in one buffer sized for a
// whole frame.
#pragma once
#include "py/obj.h"
#include "py/stream.h"
#include "shared-module/displayio/colorspace.h"

struct gifio_gifwriter_t {
    ql_obj_base_t base;
    ql_obj_t file;  // null once closed
    ql_ptr<const ql_stream_p_t> file_proto;
    displayio_colorspace_t colorspace;
    int width, height;
    int error;  // the first error number the stream reported, 0 while none
    ql_ptr<uint8_t> data;  // staging buffer, never scanned
    size_t cur;
    size_t size;
    bool own_file;
    bool byteswap;
    bool dither;
};
