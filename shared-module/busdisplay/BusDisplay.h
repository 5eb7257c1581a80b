// The BusDisplay record: a display controller with its own frame memory,
// written over a display bus.  It lives in the display slot.
#pragma once
#include <cstdint>

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/pwmio/PWMOut.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/displayio/frame_pacing.h"

struct busdisplay_busdisplay_obj_t {
    ql_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    // The backlight pin: its type pointer tells the member in use, the None
    // type meaning no backlight pin.
    union {
        ql_obj_base_t backlight_base;
        digitalio_digitalinout_obj_t backlight_inout;
        pwmio_pwmout_obj_t backlight_pwm;
    };
    displayio_frame_pacing_t pacing;
    float current_brightness;  // after inversion for an active-low backlight
    uint16_t brightness_command;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool backlight_on_high;
};

// What the display registry and the display stream ask of a bus display;
// its type's protocol.
extern const displayio_kind_p_t busdisplay_busdisplay_kind;

// The constructor's arguments after the binding's checks.
struct busdisplay_construct_args_t {
    ql_obj_t bus;
    const uint8_t *init_sequence;
    uint16_t init_sequence_len;
    uint16_t width;
    uint16_t height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t rotation;
    uint16_t color_depth;
    bool grayscale;
    bool pixels_in_byte_share_row;
    uint8_t bytes_per_cell;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    uint8_t set_column_command;
    uint8_t set_row_command;
    uint8_t write_ram_command;
    const mcu_pin_obj_t *backlight_pin;
    uint16_t brightness_command;
    float brightness;
    bool single_byte_bounds;
    bool data_as_commands;
    bool auto_refresh;
    uint16_t native_frames_per_second;
    bool backlight_on_high;
    bool SH1107_addressing;
    uint16_t backlight_pwm_frequency;
};
