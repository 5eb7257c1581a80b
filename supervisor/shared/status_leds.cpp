// The status indicator: a single-colour LED on board pin P_00, lit while
// the colour at the current brightness is not black.  The pin is claimed
// only between status_led_init and status_led_deinit, so programs have it
// the rest of the time.
#include "supervisor/shared/status_leds.h"

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/digitalio/pins.h"

namespace {
uint32_t current_status_color;
uint8_t rgb_status_brightness = 255;
bool status_led_init_in_progress;
bool led_claimed;
bool led_lit;
digitalio_digitalinout_obj_t single_color_led;

// P_00: the pin table lists the pins from P_00 on.
const mcu_pin_obj_t *led_pin(void) {
    return ql_obj_to_ptr<const mcu_pin_obj_t>(mcu_pin_globals_table[0].value);
}
} // namespace

void status_led_init(void) {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    // A pin a program still holds stays the program's: no LED then.
    led_claimed = digitalio_try_claim_in_place(&single_color_led, led_pin());
    if (led_claimed) {
        common_hal_digitalio_digitalinout_switch_to_output(&single_color_led, true, DRIVE_MODE_PUSH_PULL);
    }
    led_lit = led_claimed;
    // An impossible colour, so the current one always counts as changed.
    uint32_t color = current_status_color;
    current_status_color = 0x1000000;
    new_status_color(color);
    status_led_init_in_progress = false;
}

void status_led_deinit(void) {
    digitalio_release_in_place(&single_color_led);
    led_claimed = false;
    led_lit = false;
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    if (led_claimed) {
        led_lit = color_brightness(rgb, rgb_status_brightness) != 0;
        common_hal_digitalio_digitalinout_set_value(&single_color_led, led_lit);
    }
}

uint32_t color_brightness(uint32_t rgb, uint8_t brightness) {
    return (((rgb & 0xFF0000) * brightness / 255) & 0xFF0000) | (((rgb & 0xFF00) * brightness / 255) & 0xFF00) |
           ((rgb & 0xFF) * brightness / 255);
}

void set_status_brightness(uint8_t brightness) {
    rgb_status_brightness = brightness;
}

uint8_t get_status_brightness(void) {
    return rgb_status_brightness;
}

bool status_led_is_lit(void) {
    return led_lit;
}

void init_rxtx_leds(void) {
}

void toggle_rx_led(void) {
}

void toggle_tx_led(void) {
}
