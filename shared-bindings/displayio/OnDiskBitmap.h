// displayio.OnDiskBitmap.
#pragma once
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t displayio_ondiskbitmap_type;
BK_TYPE_OF(displayio_ondiskbitmap_t, displayio_ondiskbitmap_type);

// Reads the headers and colour table of the open file.  ValueError for a
// file that is not a BMP this reader serves, OSError for a read error.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ql_obj_t file);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
ql_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
void common_hal_displayio_ondiskbitmap_deinit(displayio_ondiskbitmap_t *self);
bool common_hal_displayio_ondiskbitmap_deinited(displayio_ondiskbitmap_t *self);
