// The board display's construction, pacing, refresh and life in its slot.
#include "common-hal/zephyr_display/Display.h"

#include "common-hal/zephyr_display/display_bands.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/objtype.h"
#include "py/port.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/refresh_areas.h"
#include "shared-module/displayio/rotation.h"
#include "shared-module/displayio/show_console.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"

namespace {

// The port's preference among the formats a device offers.
constexpr display_pixel_format kFormatPreference[] = {
    PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_ARGB_8888, PIXEL_FORMAT_RGB_565X,
    PIXEL_FORMAT_L_8,     PIXEL_FORMAT_AL_88,   PIXEL_FORMAT_MONO01,    PIXEL_FORMAT_MONO10,
};

// One device format and the colour space the core renders for it. The depth is the bits per
// rendered pixel, which can be fewer than the device receives: AL_88 is rendered at 8 bits and
// widened to 16 by the band writer.
struct colorspace_row {
    display_pixel_format format;
    uint8_t depth;
    uint8_t bytes_per_cell;
    bool grayscale;
    bool reverse_bytes_in_word;
};

// Any format not listed is treated as RGB_565.
constexpr colorspace_row kColorspaces[] = {
    {PIXEL_FORMAT_RGB_565X, 16, 2, false, true}, {PIXEL_FORMAT_RGB_888, 24, 3, false, false},
    {PIXEL_FORMAT_ARGB_8888, 32, 4, false, false}, {PIXEL_FORMAT_L_8, 8, 1, true, false},
    {PIXEL_FORMAT_AL_88, 8, 1, true, false},       {PIXEL_FORMAT_MONO01, 1, 1, true, false},
    {PIXEL_FORMAT_MONO10, 1, 1, true, false},
};

colorspace_row colorspace_for(display_pixel_format format) {
    for (const colorspace_row &row : kColorspaces) {
        if (row.format == format) {
            return row;
        }
    }
    // RGB_565 has no row of its own, so it ends here as well. The format in this row is not read
    // by the constructor, which keeps the device's real format in pixel_format.
    return {PIXEL_FORMAT_RGB_565, 16, 2, false, false};
}

// The order of the preference table decides, not the order of the device's bits: a device offering
// both L_8 and RGB_888 gets RGB_888. When nothing in the table is offered, the current format is
// kept and the constructor switches nothing.
display_pixel_format choose_format(const display_capabilities &capabilities) {
    for (display_pixel_format format : kFormatPreference) {
        if (capabilities.supported_pixel_formats & format) {
            return format;
        }
    }
    return capabilities.current_pixel_format;
}

// A negative number means that there is no primary display, so it is tested before it is used as
// an index. The slot is recognised by address, not by contents.
bool is_primary(zephyr_display_display_obj_t *self) {
    return primary_display_number >= 0 && &displays[primary_display_number].display_base == &self->base;
}

// Sends the dirty areas (or the whole display) to the device.  False when
// the device refused a write: the display is then marked for a full
// refresh, so that what it did not draw is drawn next time.
bool zephyr_display_refresh(zephyr_display_display_obj_t *self) {
    displayio_display_core_t *core = &self->core;
    auto draw = [&](const displayio_area_t *clipped) {
        return zephyr_display_write_area(core, self->device, self->pixel_format, clipped);
    };
    // Every result except the incomplete one counts as success for the callers.
    return displayio_refresh_areas(core, draw) != DISPLAYIO_REFRESH_INCOMPLETE;
}

} // namespace

void common_hal_zephyr_display_display_construct_from_device(zephyr_display_display_obj_t *self,
                                                             const struct device *device, uint16_t rotation,
                                                             bool auto_refresh) {
    // Cleared before the first check that can raise, so a record whose construction fails is not
    // left marked for automatic refresh.
    self->auto_refresh = false;
    if (device == nullptr || !device_is_ready(device)) {
        raise_zephyr_error(-ENODEV);
    }
    self->device = device;
    display_get_capabilities(device, &self->capabilities);
    display_pixel_format format = choose_format(self->capabilities);
    // The result of the switch is not looked at. The capabilities are read again instead and their
    // format is used, so a device that kept its old format is still driven in the format it
    // reports.
    if (format != self->capabilities.current_pixel_format) {
        display_set_pixel_format(device, format);
        display_get_capabilities(device, &self->capabilities);
        format = self->capabilities.current_pixel_format;
    }
    self->pixel_format = format;
    colorspace_row cs = colorspace_for(format);
    uint32_t screen_info = self->capabilities.screen_info;
    // Below 8 bits several pixels share a byte. They come from one row unless the device is
    // vertically tiled, where a byte holds pixels of one column: MONO01 with the tiled flag gives
    // false, while L_8 gives true whatever the flags say.
    bool share_row = cs.depth >= 8 || !(screen_info & SCREEN_INFO_MONO_VTILED);
    // The bit order matters only when a byte holds more than one pixel, so the flag is ignored
    // from 8 bits up.
    bool reverse_pixels = cs.depth < 8 && (screen_info & SCREEN_INFO_MONO_MSB_FIRST);
    displayio_display_core_construct(&self->core, self->capabilities.x_resolution, self->capabilities.y_resolution, 0,
                                      cs.depth, cs.grayscale, share_row, cs.bytes_per_cell, reverse_pixels,
                                      cs.reverse_bytes_in_word);
    // The frame time handed to the background refresh, about 62 frames a second.
    self->native_ms_per_frame = 16;
    // The core was built with rotation 0; another rotation goes through the setter, which also
    // tells the core whether this is the primary display.
    if (rotation != 0) {
        common_hal_zephyr_display_display_set_rotation(self, rotation);
    }
    display_blanking_off(device);
    common_hal_zephyr_display_display_set_root_group(self, &brasswick_splash);
    // Last, because a refresh needs the device, format, core and root group set above.
    common_hal_zephyr_display_display_set_auto_refresh(self, auto_refresh);
}

uint16_t common_hal_zephyr_display_display_get_width(zephyr_display_display_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_zephyr_display_display_get_height(zephyr_display_display_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_zephyr_display_display_get_rotation(zephyr_display_display_obj_t *self) {
    return self->core.rotation;
}

void common_hal_zephyr_display_display_set_rotation(zephyr_display_display_obj_t *self, int rotation) {
    displayio_display_core_rotate(&self->core, rotation, is_primary(self));
}

bool common_hal_zephyr_display_display_get_auto_refresh(zephyr_display_display_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_zephyr_display_display_set_auto_refresh(zephyr_display_display_obj_t *self, bool auto_refresh) {
    displayio_set_auto_refresh(&self->pacing, &self->auto_refresh, auto_refresh);
}

ql_obj_t common_hal_zephyr_display_display_get_root_group(zephyr_display_display_obj_t *self) {
    displayio_group_t *group = self->core.current_group.get();
    return group == nullptr ? ql_const_none : QL_OBJ_FROM_PTR(group);
}

bool common_hal_zephyr_display_display_set_root_group(zephyr_display_display_obj_t *self, displayio_group_t *group) {
    return displayio_display_core_set_root_group(&self->core, group);
}

// The answer is fixed at -1, and the setter below stores nothing and returns false, so brightness
// has no effect on this display.
ql_float_t common_hal_zephyr_display_display_get_brightness(zephyr_display_display_obj_t *self) {
    return -1.0f;
}

bool common_hal_zephyr_display_display_set_brightness(zephyr_display_display_obj_t *self, ql_float_t brightness) {
    return false;
}

bool common_hal_zephyr_display_display_refresh(zephyr_display_display_obj_t *self, uint32_t target_ms_per_frame,
                                               uint32_t maximum_ms_per_real_frame) {
    // Pacing is settled before the device is touched: when it refuses the call, no area is sent.
    if (!displayio_pace_refresh(&self->pacing, &self->core, self->auto_refresh, target_ms_per_frame,
                                maximum_ms_per_real_frame)) {
        return false;
    }
    return zephyr_display_refresh(self);
}

// What the display registry asks of the board's display (its kind record).
namespace {

void background(zephyr_display_display_obj_t *self) {
    // The lambda captures nothing and takes the display as an untyped argument, so it can serve as
    // a plain callback. The refresh result is dropped: after a refused write the display is
    // already marked for a full refresh, which a later pass can draw.
    auto refresh = [](void *display) { zephyr_display_refresh(static_cast<zephyr_display_display_obj_t *>(display)); };
    displayio_background_refresh(&self->core, &self->pacing, &self->auto_refresh, self->native_ms_per_frame, refresh,
                                 self);
}

// Automatic refresh is stopped while the core is still whole, and only then is the core released.
// The null device records the release for reset(), which sends such a record through here again.
void release(zephyr_display_display_obj_t *self) {
    common_hal_zephyr_display_display_set_auto_refresh(self, false);
    release_display_core(&self->core);
    self->device = nullptr;
    self->base.type = &ql_type_NoneType;
}

// Keeps the display only while its device is still usable. A kept display gets automatic refresh
// back, whatever was set before, and shows the console.
void reset(zephyr_display_display_obj_t *self) {
    if (self->device == nullptr || !device_is_ready(self->device)) {
        release(self);
        return;
    }
    common_hal_zephyr_display_display_set_auto_refresh(self, true);
    displayio_display_core_show_console(&self->core);
    // The whole screen is redrawn, not just the areas known to have changed.
    self->core.full_refresh = true;
}

// Only the core is passed to the collector; the device pointer refers to a record of the RTOS, not
// to the heap.
void collect_ptrs(zephyr_display_display_obj_t *self) {
    displayio_display_core_collect_ptrs(&self->core);
}

} // namespace

// Not streamed.
using self_t = zephyr_display_display_obj_t;
// The functions local to this file are handed to the registry here; background, reset and
// collect_ptrs have no other caller in it. Members not named are zero-initialised.
const displayio_kind_p_t zephyr_display_display_kind = {
    .name = QL_QSTR_protocol_display_kind,
    .core = displayio_kind_core<self_t>,
    .refresh = displayio_kind_op<self_t, zephyr_display_refresh>,
    .background = displayio_kind_op<self_t, background>,
    .release = displayio_kind_op<self_t, release>,
    .reset = displayio_kind_op<self_t, reset>,
    .collect_ptrs = displayio_kind_op<self_t, collect_ptrs>,
};
