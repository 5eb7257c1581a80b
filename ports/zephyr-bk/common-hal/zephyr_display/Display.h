// zephyr_display.Display: the board's own display on a device of the
// display interface (on this board the SDL display "sdl_dc").  It embeds the
// display core, chooses the device's pixel format and the core's colour
// space to match, and sends each refresh as band writes.  The one instance
// lives in the primary display slot, built by board_init.
#pragma once
#include <cstdint>

#include "platform/drivers/display.h"
#include "py/obj.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/displayio/frame_pacing.h"

struct zephyr_display_display_obj_t {
    ql_obj_base_t base;  // the None type once released
    displayio_display_core_t core;
    const struct device *device;  // null after release
    display_capabilities capabilities;
    display_pixel_format pixel_format;
    displayio_frame_pacing_t pacing;  // the last paced call, and whether the next manual one is paced
    uint16_t native_ms_per_frame;
    bool auto_refresh;
};

extern const ql_obj_type_t zephyr_display_display_type;
// Its type's protocol: what the display registry asks of the board's display.
extern const displayio_kind_p_t zephyr_display_display_kind;

// OSError 19 for a null or unready device.
void common_hal_zephyr_display_display_construct_from_device(zephyr_display_display_obj_t *self,
                                                             const struct device *device, uint16_t rotation,
                                                             bool auto_refresh);
// DISPLAYIO_NO_FRAME_LIMIT for either limit means none.  False when a paced call came too late to
// draw, or when the device refused a write (the screen was not drawn).
bool common_hal_zephyr_display_display_refresh(zephyr_display_display_obj_t *self, uint32_t target_ms_per_frame,
                                               uint32_t maximum_ms_per_real_frame);
uint16_t common_hal_zephyr_display_display_get_width(zephyr_display_display_obj_t *self);
uint16_t common_hal_zephyr_display_display_get_height(zephyr_display_display_obj_t *self);
uint16_t common_hal_zephyr_display_display_get_rotation(zephyr_display_display_obj_t *self);
void common_hal_zephyr_display_display_set_rotation(zephyr_display_display_obj_t *self, int rotation);
bool common_hal_zephyr_display_display_get_auto_refresh(zephyr_display_display_obj_t *self);
void common_hal_zephyr_display_display_set_auto_refresh(zephyr_display_display_obj_t *self, bool auto_refresh);
ql_obj_t common_hal_zephyr_display_display_get_root_group(zephyr_display_display_obj_t *self);
// False when the group is shown elsewhere.
bool common_hal_zephyr_display_display_set_root_group(zephyr_display_display_obj_t *self, displayio_group_t *group);
ql_float_t common_hal_zephyr_display_display_get_brightness(zephyr_display_display_obj_t *self);
bool common_hal_zephyr_display_display_set_brightness(zephyr_display_display_obj_t *self, ql_float_t brightness);
