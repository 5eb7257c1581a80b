// The EPaperDisplay record: an electronic-paper panel controller on a
// display bus, refreshed a whole update at a time.  It lives in the display
// slot; its command sequences are kept on the port heap, so a display kept
// past the end of a run reads no freed memory.
#pragma once
#include <cstdint>

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/displayio/display_kind.h"

struct epaperdisplay_sequence_t {
    uint8_t *bytes;  // port heap, or null
    uint16_t length;
};

struct epaperdisplay_epaperdisplay_obj_t {
    ql_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    digitalio_digitalinout_obj_t busy;  // type None without a busy pin
    uint32_t milliseconds_per_frame;
    // When the panel was last woken or began an update: the time between
    // refreshes and an update without a busy pin count from it.  A refresh
    // with nothing to draw leaves it.
    uint64_t last_wake_or_update_ms;
    epaperdisplay_sequence_t start_sequence;
    epaperdisplay_sequence_t stop_sequence;
    epaperdisplay_sequence_t refresh_sequence;
    uint16_t start_up_time_ms;
    uint16_t refresh_time;  // ms an update takes without a busy pin
    uint16_t write_black_ram_command;
    uint16_t write_color_ram_command;  // NO_COMMAND for a single plane
    bool busy_state;
    bool black_bits_inverted;
    bool color_bits_inverted;
    bool refreshing;  // the update runs: refresh sequence sent, stop sequence not yet
    bool grayscale;
    bool acep;  // six- or seven-colour panel, cleaned before every refresh
    bool two_byte_sequence_length;
    display_chip_select_behavior_t chip_select;
};

struct epaperdisplay_construct_args_t {
    ql_obj_t bus;
    const uint8_t *start_sequence;
    uint16_t start_sequence_len;
    ql_float_t start_up_time;
    const uint8_t *stop_sequence;
    uint16_t stop_sequence_len;
    uint16_t width;
    uint16_t height;
    uint16_t ram_width;
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t rotation;
    uint16_t set_column_window_command;
    uint16_t set_row_window_command;
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    uint16_t write_black_ram_command;
    bool black_bits_inverted;
    uint16_t write_color_ram_command;
    bool color_bits_inverted;
    uint32_t highlight_color;
    uint32_t highlight_color2;
    const uint8_t *refresh_sequence;
    uint16_t refresh_sequence_len;
    ql_float_t refresh_time;
    const mcu_pin_obj_t *busy_pin;
    bool busy_state;
    ql_float_t seconds_per_frame;
    bool always_toggle_chip_select;
    bool grayscale;
    bool acep;
    bool spectra6;
    bool two_byte_sequence_length;
    bool address_little_endian;
};

// What the display registry and the wait loop ask of an e-paper display;
// its type's protocol.
extern const displayio_kind_p_t epaperdisplay_epaperdisplay_kind;
