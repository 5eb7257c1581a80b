// The status indicator.  The LED's level is kept here; driving board pin
// P_00 joins when the digital pins exist (issue 25).
#include "supervisor/shared/status_leds.h"

namespace {
uint32_t current_status_color;
uint8_t rgb_status_brightness = 255;
bool status_led_init_in_progress;
bool led_claimed;
bool led_lit;
} // namespace

void status_led_init(void) {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    led_claimed = true;
    led_lit = true;
    // An impossible colour, so the current one always counts as changed.
    uint32_t color = current_status_color;
    current_status_color = 0x1000000;
    new_status_color(color);
    status_led_init_in_progress = false;
}

void status_led_deinit(void) {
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
