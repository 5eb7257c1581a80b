// gifio.GifWriter: records 16-bit colour or 8-bit greyscale frames as an
// animated GIF89a file.
#pragma once
#include "shared-module/gifio/GifWriter.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t gifio_gifwriter_type;
BK_TYPE_OF(gifio_gifwriter_t, gifio_gifwriter_type);

// Stages and writes the file header (and the looping block); TypeError for
// a text stream or an unsupported colour space, ValueError for a size the
// header cannot hold, OSError when the stream fails.
void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, ql_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither,
                                             bool own_file);
void shared_module_gifio_gifwriter_check_for_deinit(gifio_gifwriter_t *self);
bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self);
// Appends one frame of width x height pixels from the buffer, shown for
// delay hundredths of a second (0: no graphic control block).
void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const ql_buffer_info_t *bufinfo,
                                             int16_t delay);
// Writes the trailer and closes (own file) or flushes the stream.
void shared_module_gifio_gifwriter_close(gifio_gifwriter_t *self);
void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
