// A GIF file on the drive played frame by frame into a Bitmap through the
// GIF kit of lib/gif, whose whole state is embedded here: the object has no
// finaliser, so nothing may live in memory a collection would not free.
#pragma once
#include "lib/gif/gif_decoder.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

struct gifio_ondiskgif_t {
    ql_obj_base_t base;
    GIFIMAGE gif;
    ql_obj_t file;
    ql_ptr<displayio_bitmap_t> bitmap;  // null after deinit
    ql_ptr<displayio_palette_t> palette;  // null when the bitmap holds colours
    int32_t duration;  // milliseconds
    int32_t frame_count;
    int32_t min_delay;
    int32_t max_delay;
};
