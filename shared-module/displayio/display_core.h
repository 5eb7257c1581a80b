// The state every kind of display shares: the root group shown, the pixel
// format, the rotation with its transform, the whole area in controller
// coordinates, and the bookkeeping of one refresh at a time.  The core
// never touches hardware and allocates nothing: a display kind starts a
// refresh, clips each dirty area, renders the pieces into its own buffers
// and finishes the refresh.
#pragma once
#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_display_core_t {
    ql_ptr<displayio_group_t> current_group;  // null: nothing shown
    uint64_t last_refresh;  // milliseconds at the last start or finish of a refresh
    displayio_buffer_transform_t transform;
    displayio_area_t area;  // the whole display in controller rows and columns
    uint16_t width;         // logical size, after rotation
    uint16_t height;
    uint16_t rotation;  // degrees, the value last given modulo 360
    _displayio_colorspace_t colorspace;
    bool full_refresh;  // the next refresh redraws `area` whole
    bool refresh_in_progress;
    bool refresh_found_areas;  // the last refresh had areas to draw (or did not get to look)
};

// Refuses a pixel format the renderer cannot draw, before anything is
// claimed: ValueError "Invalid color_depth" unless it is 1, 2, 4, 8, 16, 24
// or 32 bits, and "bytes_per_cell must be 1-N" unless the cell's pixels fit
// the 8-bit count that clipping and window addresses divide by.
void displayio_display_core_validate_format(ql_int_t color_depth, ql_int_t bytes_per_cell);
// Also starts the console terminal for this size unless it is running.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
// Sets the transform and area for the rotation.  0 and 180 keep the axes,
// 270 transposes mirroring y, every other value behaves as 90.  The caller
// exchanges width and height first when it moves between transposing and
// non-transposing rotations, and hands the transform to the root group.
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation);
uint16_t displayio_display_core_get_width(displayio_display_core_t *self);
uint16_t displayio_display_core_get_height(displayio_display_core_t *self);
// Shows group (null: nothing); false when the group is in another group or
// on another display.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *group);
// False while a refresh is already under way.
bool displayio_display_core_start_refresh(displayio_display_core_t *self);
// Ends a refresh that an exception left part way (a bitmap whose stream
// failed, a group tree deeper than the stack holds): it is no longer under
// way, and the next one draws everything.  Takes the core.
void displayio_display_core_abandon_refresh(void *core);
void displayio_display_core_finish_refresh(displayio_display_core_t *self);
// The part of area on the display, widened to whole bytes of packed pixels;
// false when none of it is.
bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);
// Renders the root group into buffer (mask marks painted pixels); false
// without a root group or when a pixel was left unpainted.
bool displayio_display_core_fill_area(displayio_display_core_t *self, displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer);
void displayio_display_core_collect_ptrs(displayio_display_core_t *self);
// Lets the root group go, so that it can be shown elsewhere.
void release_display_core(displayio_display_core_t *self);
