// The bus display: init sequence, backlight, refreshes streamed chunk by
// chunk through the controller's RAM window, and its life in the display
// slot.
#include "shared-bindings/busdisplay/BusDisplay.h"

#include <cstring>

#include "py/runtime.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/time/__init__.h"
#include "shared-module/digitalio/pins.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/command_sequence.h"
#include "shared-module/displayio/refresh_areas.h"
#include "shared-module/displayio/chunks.h"
#include "shared-module/displayio/draw_chunks.h"
#include "shared-module/displayio/rotation.h"
#include "shared-module/displayio/show_console.h"
#include "shared-bindings/util/util.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"
#include "py/translate.h"
#include "supervisor/shared/web_workflow/display_stream.h"

// Growing the record past primary_display_t would make it overrun its slot, so the build stops
// here instead.
static_assert(sizeof(busdisplay_busdisplay_obj_t) <= sizeof(primary_display_t), "the record lives in its slot");

namespace {

// Waits for the bus during set-up; Ctrl-C (any pending exception) ends the
// wait with "display init failed", a bus that went away meanwhile with the
// deinitialised ValueError, as a bus gone before the constructor.
void begin_setup_transaction(busdisplay_busdisplay_obj_t *self) {
    // The lost-bus test comes before the callbacks, so the loop cannot spin on a bus that will not
    // come back. The callbacks run on each failed try, which lets other work go on while the bus
    // is held.
    while (!displayio_display_bus_begin_transaction(&self->bus)) {
        if (displayio_display_bus_lost(&self->bus)) {
            raise_deinited_error();
        }
        background_callback_run_all();
        if (ql_hal_is_interrupted()) {
            ql_raise_RuntimeError_varg(QL_MSG(q_init_failed), QL_QSTR_display);
        }
    }
}

// Walks the packed sequence entry by entry: entry.next gives the start of the following one, and
// the loop ends when displayio_sequence_entry finds no further entry. Each entry has a transaction
// of its own, and its delay comes after that run.
void send_init_sequence(busdisplay_busdisplay_obj_t *self, const uint8_t *sequence, uint32_t length) {
    displayio_sequence_entry_t entry;
    for (uint32_t pos = 0; displayio_sequence_entry(sequence, length, pos, false, &entry); pos = entry.next) {
        begin_setup_transaction(self);
        const uint8_t *data = sequence + entry.data_offset;
        display_bus_run_begun(self->bus.bus, self->bus.end_transaction, [&] {
            if (self->bus.data_as_commands) {
                // Command and data go out as one block of command bytes, so they are joined first.
                // The data must fit in the 127 bytes behind the command; 3 data bytes make a send
                // of 4.
                uint8_t full[1 + 127];
                full[0] = entry.command;
                memcpy(full + 1, data, entry.data_length);
                self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, full,
                               entry.data_length + 1);
            } else {
                // Chip select toggles after the command only when data follows. A command without
                // data leaves it untouched, and the data send below then has length 0.
                self->bus.send(self->bus.bus, DISPLAY_COMMAND,
                               entry.data_length > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED,
                               &entry.command, 1);
                self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, data, entry.data_length);
            }
        });
        // An entry without a delay of its own still waits 10 ms, so 20 such entries take at least
        // 200 ms.
        common_hal_time_delay_ms(entry.has_delay ? entry.delay_ms : 10);
    }
}

// Picks the backlight's driver: PWM if the pin can do it, else a plain digital output. A missing
// pin or one already in use is no error; the type stays None and brightness falls to the
// brightness command, if there is one.
void construct_backlight(busdisplay_busdisplay_obj_t *self, const mcu_pin_obj_t *pin, uint16_t pwm_frequency) {
    self->backlight_base.type = &ql_type_NoneType;
    if (pin == nullptr || !common_hal_mcu_pin_is_free(pin)) {
        return;
    }
    // Starts at duty cycle 0; the constructor sets the real level afterwards. The type is set to
    // PWM only on success, because set_brightness and release choose the union member by it.
    if (common_hal_pwmio_pwmout_construct(&self->backlight_pwm, pin, 0, pwm_frequency, false) == PWMOUT_OK) {
        self->backlight_base.type = &pwmio_pwmout_type;
        return;
    }
    // No PWM on this pin: on and off only.
    digitalio_claim_in_place(&self->backlight_inout, pin);
}

// Sends one chunk: window, write command, pixels.  False when the bus was
// lost.
bool send_chunk(busdisplay_busdisplay_obj_t *self, const displayio_area_t *chunk, const uint32_t *buffer,
                uint32_t byte_count) {
    // The window call takes a writable area, so it gets a copy and the caller's chunk stays as it
    // was. The window is set before the pixel transaction begins, not inside it.
    displayio_area_t region = *chunk;
    displayio_display_bus_set_region_to_update(&self->bus, &self->core, &region);
    return displayio_display_bus_transaction(&self->bus, [&] {
        // With data_as_commands no write command is sent, and the pixels directly follow the
        // window set-up.
        if (!self->bus.data_as_commands) {
            self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &self->write_ram_command,
                           1);
        }
        self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED,
                       reinterpret_cast<const uint8_t *>(buffer), byte_count);
    });
}

// Draws one clipped area; false when the bus was lost part way.
bool draw_area(busdisplay_busdisplay_obj_t *self, const displayio_area_t *clipped) {
    // The display stream hears of the area before anything is sent, so it is told even if the bus
    // is then lost.
    display_stream_area_updated(&self->core, clipped);
    const _displayio_colorspace_t *colorspace = &self->core.colorspace;
    displayio_chunks_t chunks;
    // Capacity is in pixels: at depth 16 each 32-bit word holds 2, at depth 1 it holds 32. The
    // division rounds down, so depth 24 counts 1 pixel per word.
    uint32_t capacity = DISPLAYIO_CHUNK_WORDS * (32 / colorspace->depth);
    displayio_chunks_plan(&chunks, clipped, colorspace, self->core.transform.transpose_xy, capacity);
    // Replaces the planned chunks: an area 128 wide and 64 high becomes 8 chunks of 128 by 8. The
    // count relies on a height that is a multiple of 8.
    if (self->bus.SH1107_addressing) {
        // One page of 8 rows at a time.
        chunks.rows = 8;
        chunks.columns = displayio_area_width(clipped);
        chunks.count = displayio_area_height(clipped) / 8;
    }
    uint32_t buffer[DISPLAYIO_CHUNK_WORDS];
    uint32_t mask[DISPLAYIO_CHUNK_MASK_WORDS];
    // Both buffers are on this call's stack, so the pixels must be out before it returns. The byte
    // count comes from each chunk's own area, not from the size of the buffer.
    return displayio_draw_chunks(&self->core, &chunks, buffer, DISPLAYIO_CHUNK_WORDS, mask, DISPLAYIO_CHUNK_MASK_WORDS,
                                 [&](const displayio_area_t *chunk, uint32_t *pixels, bool, const uint32_t *) {
                                     return send_chunk(self, chunk, pixels, displayio_chunk_bytes(chunk, colorspace));
                                 });
}

// False when the program holds the bus (the changes stay pending) or a
// refresh is under way.  Areas a lost bus kept from the panel are drawn by
// the next refresh.
bool refresh_display(busdisplay_busdisplay_obj_t *self) {
    if (!displayio_display_bus_is_free(&self->bus)) {
        return false;
    }
    // Only a refresh already under way gives false here; one cut short by a lost bus still counts
    // as done.
    return displayio_refresh_areas(&self->core, [&](const displayio_area_t *clipped) {
        return draw_area(self, clipped);
    }) != DISPLAYIO_REFRESH_UNDER_WAY;
}

void background(busdisplay_busdisplay_obj_t *self) {
    // The lambda captures nothing, so it can pass as a plain function pointer, with self handed
    // over as its context. The result of refresh_display is dropped.
    displayio_background_refresh(&self->core, &self->pacing, &self->auto_refresh, self->native_ms_per_frame,
                                 [](void *display) { refresh_display(static_cast<busdisplay_busdisplay_obj_t *>(display)); }, self);
}

void release(busdisplay_busdisplay_obj_t *self) {
    // Auto refresh goes off before the core is released, so that no background refresh draws from
    // a released core.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
    release_display_core(&self->core);
    if (self->backlight_base.type.get() == &pwmio_pwmout_type) {
        common_hal_pwmio_pwmout_deinit(&self->backlight_pwm);
    } else {
        // Reached for a digital pin and for no pin alike, so the call must cope with a record
        // whose type is None.
        digitalio_release_in_place(&self->backlight_inout);
    }
    // With the type back to None, a later release does not deinitialise the PWM output again.
    self->backlight_base.type = &ql_type_NoneType;
}

// The kept primary display shows the console again.
void reset(busdisplay_busdisplay_obj_t *self) {
    // Turned on even if the program had turned it off, as the console has no one to call refresh
    // for it.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, true);
    displayio_display_core_show_console(&self->core);
}

void collect_ptrs(busdisplay_busdisplay_obj_t *self) {
    // Reports what the core and the bus record refer to, so that objects held only by this display
    // survive a collection.
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}

void *bus_of(busdisplay_busdisplay_obj_t *self) {
    return QL_OBJ_TO_PTR(self->bus.bus);
}

} // namespace

using self_t = busdisplay_busdisplay_obj_t;
// Wraps the typed functions above so that the registry and the stream can call them without
// knowing the record's type.
const displayio_kind_p_t busdisplay_busdisplay_kind = {
    .name = QL_QSTR_protocol_display_kind,
    .core = displayio_kind_core<self_t>,
    .refresh = displayio_kind_op<self_t, refresh_display>,
    .background = displayio_kind_op<self_t, background>,
    .release = displayio_kind_op<self_t, release>,
    .reset = displayio_kind_op<self_t, reset>,
    .collect_ptrs = displayio_kind_op<self_t, collect_ptrs>,
    .bus = displayio_kind_op<self_t, bus_of>,
    .stream = DISPLAYIO_STREAM_RENDER,
};

void common_hal_busdisplay_busdisplay_construct(busdisplay_busdisplay_obj_t *self,
                                                const busdisplay_construct_args_t *args) {
    // Stays off through the whole set-up: waiting for the bus runs background callbacks, and none
    // of them should refresh a half-initialised panel.
    self->auto_refresh = false;
    displayio_display_core_construct(&self->core, args->width, args->height, args->rotation, args->color_depth,
                                     args->grayscale, args->pixels_in_byte_share_row, args->bytes_per_cell,
                                     args->reverse_pixels_in_byte, args->reverse_bytes_in_word);
    // Gives 255 with single-byte bounds, else 256. Below, SH1107 addressing is kept only at depth
    // 1, so the page chunks of draw_area are not used at other depths.
    uint16_t ram_size = (uint16_t)(256 - (args->single_byte_bounds ? 1 : 0));
    displayio_display_bus_construct(&self->bus, args->bus, ram_size, ram_size, args->colstart, args->rowstart,
                                    args->set_column_command, args->set_row_command, NO_COMMAND, NO_COMMAND,
                                    args->data_as_commands, false,
                                    args->SH1107_addressing && args->color_depth == 1, false);
    self->write_ram_command = args->write_ram_command;
    self->brightness_command = args->brightness_command;
    self->pacing.first_manual_refresh = !args->auto_refresh;
    self->pacing.last_refresh_call = 0;
    self->backlight_on_high = args->backlight_on_high;
    // Whole milliseconds, rounded down: 60 frames per second gives 16. The rate must not be 0, and
    // one above 1000 gives 0 ms.
    self->native_ms_per_frame = (uint16_t)(1000 / args->native_frames_per_second);
    self->current_brightness = 0.0f;
    // Set before the init sequence, which can raise and so skip construct_backlight.
    self->backlight_base.type = &ql_type_NoneType;
    send_init_sequence(self, args->init_sequence, args->init_sequence_len);
    construct_backlight(self, args->backlight_pin, args->backlight_pwm_frequency);
    // Has to follow construct_backlight, whose choice decides how the level is applied. The result
    // is ignored, so a display with no brightness control is still constructed.
    common_hal_busdisplay_busdisplay_set_brightness(self, args->brightness);
    // The splash is taken only while its in_group flag is clear.
    if (!brasswick_splash.in_group) {
        displayio_display_core_set_root_group(&self->core, &brasswick_splash);
    }
    // Comes last, so that the first automatic refresh finds the panel initialised and a root group
    // chosen.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, args->auto_refresh);
}

uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

ql_float_t common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self) {
    return self->current_brightness;
}

// Applies the level through the backlight pin or, without one, the brightness command; false when
// neither exists or the bus transaction fails. The level must lie in 0 to 1, since the casts below
// do not clamp it.
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, ql_float_t brightness) {
    if (!self->backlight_on_high) {
        // From here on the inverted level is used and stored: 0.25 on an active-low backlight
        // becomes 0.75, which is also what get_brightness returns.
        brightness = 1.0f - brightness;
    }
    const ql_obj_type_t *backlight = self->backlight_base.type.get();
    if (backlight == &pwmio_pwmout_type) {
        // Scales to 16 bits, rounding down: 0.5 gives 32767.
        common_hal_pwmio_pwmout_set_duty_cycle(&self->backlight_pwm, (uint16_t)(brightness * 0xFFFF));
    } else if (backlight == &digitalio_digitalinout_type) {
        // The pin goes high only above 0.99. A level of 0.5 therefore drives it low, which is dark
        // on an active-high backlight and lit on an active-low one.
        common_hal_digitalio_digitalinout_set_value(&self->backlight_inout, brightness > 0.99f);
    } else if (self->brightness_command == NO_COMMAND) {
        return false;
    } else {
        // Scales to one byte, rounding down: 0.5 gives 127.
        uint8_t bytes[2] = {(uint8_t)self->brightness_command, (uint8_t)(brightness * 255)};
        bool taken = displayio_display_bus_transaction(&self->bus, [&] {
            if (self->bus.data_as_commands) {
                self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, bytes, 2);
            } else {
                self->bus.send(self->bus.bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, bytes, 1);
                self->bus.send(self->bus.bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, bytes + 1, 1);
            }
        });
        // Leaves current_brightness at the last level that was really sent.
        if (!taken) {
            return false;
        }
    }
    self->current_brightness = brightness;
    return true;
}

ql_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self) {
    return self->bus.bus;
}

ql_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self) {
    displayio_group_t *group = self->core.current_group.get();
    return group == nullptr ? ql_const_none : QL_OBJ_FROM_PTR(group);
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, displayio_group_t *root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation) {
    // The last argument is true only for the display in the first slot.
    displayio_display_core_rotate(&self->core, rotation, &displays[0].display_base == &self->base);
}

bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_frame) {
    if (!displayio_pace_refresh(&self->pacing, &self->core, self->auto_refresh, target_ms_per_frame,
                                maximum_ms_per_frame)) {
        return false;
    }
    // The result is dropped, so true means the pacing allowed a refresh, not that pixels were
    // sent: with the bus held by the program, the changes stay pending.
    refresh_display(self);
    return true;
}

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh) {
    displayio_set_auto_refresh(&self->pacing, &self->auto_refresh, auto_refresh);
}
