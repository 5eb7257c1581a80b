// A JPEG image opened from a stream or a buffer and decoded into a Bitmap
// through the JPEG kit of lib/jpeg, clipped and placed by the blit of
// bitmaptools.
#pragma once
#include "lib/jpeg/jpeg_decoder.h"
#include "py/obj.h"
#include "shared-bindings/bitmaptools/__init__.h"

struct jpegio_jpegdecoder_obj_t {
    ql_obj_base_t base;
    JDEC decoder;
    ql_obj_t data_obj;       // the source (stream or buffer owner); null = no open image
    size_t buffer_offset;    // bytes of a buffer source consumed
    ql_ptr<displayio_bitmap_t> dest;  // the target of the decode in progress
    uint16_t x, y;
    bitmaptools_rect_t lim;  // the clip rectangle in decoded-image coordinates
    uint32_t skip_source_index, skip_dest_index;
    bool skip_source_index_none, skip_dest_index_none;
    bool software_ok;
    // A kit call is under way.  It reads the source, which may run Python
    // code; a close from there leaves the kit's state to the call, which
    // frees it when it returns.
    bool in_kit;
};
