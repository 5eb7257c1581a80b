// gifio.OnDiskGif: an animated GIF file played into a Bitmap, as 16-bit
// colours (RGB565 with the two bytes exchanged) or as 8-bit indexes into a
// Palette that follows each frame's colours.
#pragma once
#include "shared-module/gifio/OnDiskGif.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t gifio_ondiskgif_type;
BK_TYPE_OF(gifio_ondiskgif_t, gifio_ondiskgif_type);

// Reads the header and walks the frames; ValueError for a canvas wider than
// 320 or a file that is no GIF, OSError for stream errors.
void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ql_obj_t file, bool use_palette);
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self);
ql_obj_t common_hal_gifio_ondiskgif_get_bitmap(gifio_ondiskgif_t *self);
ql_obj_t common_hal_gifio_ondiskgif_get_palette(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_duration(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_frame_count(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_min_delay(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_max_delay(gifio_ondiskgif_t *self);
// Draws the next frame over the canvas (the first again after the last) and
// answers its delay in milliseconds; ValueError when the frame's data is
// damaged, OSError for stream errors.
uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self, bool set_dirty);
