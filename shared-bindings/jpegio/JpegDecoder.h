// jpegio.JpegDecoder: decodes baseline JPEG images from a file, a stream or
// a buffer into 16-bit Bitmaps (RGB565 with the two bytes exchanged).
#pragma once
#include "shared-module/jpegio/JpegDecoder.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t jpegio_jpegdecoder_type;
BK_TYPE_OF(jpegio_jpegdecoder_obj_t, jpegio_jpegdecoder_type);

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self, bool software_ok);
// Forgets the source and frees the library's state.
void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_obj_t *self);
void common_hal_jpegio_jpegdecoder_deinit(jpegio_jpegdecoder_obj_t *self);
// Open: read the headers and answer (width, height); RuntimeError for a file
// the decoder does not take, OSError for stream errors.  A failed open
// leaves no source.
ql_obj_t common_hal_jpegio_jpegdecoder_set_source_file(jpegio_jpegdecoder_obj_t *self, ql_obj_t file);
ql_obj_t common_hal_jpegio_jpegdecoder_set_source_buffer(jpegio_jpegdecoder_obj_t *self, ql_obj_t obj);
// Decodes the open image into bitmap: the decoded pixel (px, py) inside lim
// lands at (x + px - lim.x1, y + py - lim.y1).  The source is closed after.
void common_hal_jpegio_jpegdecoder_decode_into(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap,
                                               int scale, int16_t x, int16_t y, bitmaptools_rect_t lim,
                                               uint32_t skip_source_index, bool skip_source_index_none,
                                               uint32_t skip_dest_index, bool skip_dest_index_none);
