// The display core's operations.
#include "shared-module/displayio/display_core.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"

// Keeps the state displays share: pixel format, orientation, root group and the progress of one
// refresh. Construction stores the format and derives the transform and controller area from the
// rotation, and showing a root group passes that transform down its tree. A refresh runs from
// start, through clipping and filling for its areas, to finish, or to abandon when it breaks off.
// The full_refresh flag carries the need for a whole redraw from a new group or an abandoned
// refresh until a refresh finishes.
void displayio_display_core_validate_format(ql_int_t color_depth, ql_int_t bytes_per_cell) {
    static const ql_int_t kDepths[] = {1, 2, 4, 8, 16, 24, 32};
    bool known = false;
    for (ql_int_t depth : kDepths) {
        known = known || depth == color_depth;
    }
    if (!known) {
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_color_depth);
    }
    ql_int_t pixels_per_byte = color_depth < 8 ? 8 / color_depth : 1;
    // Keeps the product in displayio_display_core_clip_area within 8 bits: at depth 1 the limit is
    // 255 / 8 = 31, and 31 * 8 = 248 fits, while 32 * 8 = 256 would wrap to 0.
    ql_arg_validate_int_range(bytes_per_cell, 1, UINT8_MAX / pixels_per_byte, QL_QSTR_bytes_per_cell);
}

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    self->colorspace.depth = (uint8_t)color_depth;
    self->colorspace.grayscale = grayscale;
    // A 2-bit grey display gets 6, which leaves the top two bits of the 8-bit luma.
    self->colorspace.grayscale_bit = (uint8_t)(8 - color_depth);
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    self->colorspace.dither = false;
    self->current_group = nullptr;
    self->last_refresh = 0;
    supervisor_start_terminal(width, height);
    // Both sizes must be stored before the rotation is set, since the controller area is derived
    // from them.
    self->width = width;
    self->height = height;
    displayio_display_core_set_rotation(self, rotation);
}

void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation) {
    rotation = rotation % 360;
    self->rotation = (uint16_t)rotation;
    displayio_buffer_transform_t *t = &self->transform;
    t->x = 0;
    t->y = 0;
    t->scale = 1;
    t->mirror_x = false;
    t->mirror_y = false;
    t->transpose_xy = false;
    if (rotation == 180) {
        t->mirror_x = true;
        t->mirror_y = true;
    } else if (rotation != 0) {
        t->transpose_xy = true;
        if (rotation == 270) {
            t->mirror_y = true;
        } else {
            t->mirror_x = true;
        }
    }
    self->area.x1 = 0;
    self->area.y1 = 0;
    self->area.next = nullptr;
    // Width and height are logical, so a transposed display exchanges them: 240 by 320 at 90
    // degrees gives an area 320 wide and 240 high.
    if (t->transpose_xy) {
        self->area.x2 = (int16_t)self->height;
        self->area.y2 = (int16_t)self->width;
    } else {
        self->area.x2 = (int16_t)self->width;
        self->area.y2 = (int16_t)self->height;
    }
    t->dx = 1;
    t->dy = 1;
    // A mirrored axis starts at its far edge and steps backwards: 320 by 240 at 180 degrees gives
    // x = 320, y = 240 and both steps -1.
    if (t->mirror_x) {
        t->x = (uint16_t)self->area.x2;
        t->dx = -1;
    }
    if (t->mirror_y) {
        t->y = (uint16_t)self->area.y2;
        t->dy = -1;
    }
}

uint16_t displayio_display_core_get_width(displayio_display_core_t *self) {
    return self->width;
}

uint16_t displayio_display_core_get_height(displayio_display_core_t *self) {
    return self->height;
}

bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *group) {
    displayio_group_t *current = self->current_group.get();
    // Showing the current group again succeeds without forcing a redraw. This test must come
    // before the in_group one, because the group shown here has in_group set as well.
    if (group == current) {
        return true;
    }
    if (group != nullptr && group->in_group) {
        return false;
    }
    // The new tree first: when it is too deep for the transform walk, the
    // recursion error leaves the display showing what it showed.
    if (group != nullptr) {
        displayio_group_update_transform(group, &self->transform);
    }
    if (current != nullptr) {
        // The old tree loses this display's transform and its in_group mark, so that it can be
        // shown or nested elsewhere.
        displayio_group_update_transform(current, nullptr);
        current->in_group = false;
    }
    if (group != nullptr) {
        group->in_group = true;
    }
    self->current_group = group;
    self->full_refresh = true;
    return true;
}

bool displayio_display_core_start_refresh(displayio_display_core_t *self) {
    if (self->refresh_in_progress) {
        return false;
    }
    // Stays set until finish or abandon clears it; a path that skipped both would make every later
    // start answer false.
    self->refresh_in_progress = true;
    self->last_refresh = supervisor_ticks_ms64();
    return true;
}

// Unlike a finish, this does not call displayio_group_finish_refresh and leaves last_refresh at
// the time the refresh started.
void displayio_display_core_abandon_refresh(void *core) {
    auto self = static_cast<displayio_display_core_t *>(core);
    self->refresh_in_progress = false;
    self->full_refresh = true;
}

void displayio_display_core_finish_refresh(displayio_display_core_t *self) {
    // The group's own finish step runs before the flags are cleared, while the refresh still
    // counts as under way.
    if (self->current_group.get() != nullptr) {
        displayio_group_finish_refresh(self->current_group.get());
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->last_refresh = supervisor_ticks_ms64();
}

// Lowers low to a multiple of step and raises high to the next one.
static void widen_to_multiple(int16_t *low, int16_t *high, uint8_t step) {
    *low = (int16_t)(*low / step * step);
    // With step 8, a range of 5 to 17 becomes 0 to 24, while a high of 16 stays as it is.
    if (*high % step != 0) {
        *high = (int16_t)((*high / step + 1) * step);
    }
}

bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    // Overlap is taken before widening, so the widened result can pass the display's edge when its
    // size is not a multiple of the step: a high of 122 becomes 128 with step 8.
    if (!displayio_area_compute_overlap(&self->area, area, clipped)) {
        return false;
    }
    uint8_t depth = self->colorspace.depth;
    // A depth of 0 has no packed bytes to widen to (and would divide by 0).
    if (depth >= 8 || depth == 0) {
        return true;
    }
    // Despite its name this is the pixels in a whole cell: depth 1 with 2 bytes per cell gives 16.
    uint8_t pixels_per_byte = (uint8_t)((8 / depth) * self->colorspace.bytes_per_cell);
    // A bytes_per_cell of 0 would otherwise divide by zero in the widening.
    if (pixels_per_byte == 0) {
        return true;
    }
    // Only the axis along which a byte's pixels lie needs widening; the other keeps its exact
    // bounds.
    if (self->colorspace.pixels_in_byte_share_row) {
        widen_to_multiple(&clipped->x1, &clipped->x2, pixels_per_byte);
    } else {
        widen_to_multiple(&clipped->y1, &clipped->y2, pixels_per_byte);
    }
    return true;
}

bool displayio_display_core_fill_area(displayio_display_core_t *self, displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer) {
    if (self->current_group.get() == nullptr) {
        return false;
    }
    return displayio_group_fill_area(self->current_group.get(), &self->colorspace, area, mask, buffer);
}

void displayio_display_core_collect_ptrs(displayio_display_core_t *self) {
    gc_collect_ptr(self->current_group.get());
}

void release_display_core(displayio_display_core_t *self) {
    displayio_group_t *current = self->current_group.get();
    if (current != nullptr) {
        // Undoes what displayio_display_core_set_root_group did to the group; with in_group left
        // set, another display would refuse it.
        displayio_group_update_transform(current, nullptr);
        current->in_group = false;
    }
}
