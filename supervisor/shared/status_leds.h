// The status indicator: a single-colour LED on board pin P_00 that blinks
// the outcome of each run.
#pragma once
#include <cstdint>

void status_led_init(void);
void status_led_deinit(void);
// Shows `rgb` (0xRRGGBB) at the current brightness; the LED is lit when any
// scaled channel is non-zero.
void new_status_color(uint32_t rgb);
// Scales each channel of `rgb` by brightness / 255.
uint32_t color_brightness(uint32_t rgb, uint8_t brightness);
void set_status_brightness(uint8_t brightness);
uint8_t get_status_brightness(void);
// Whether the LED is lit now.
bool status_led_is_lit(void);
void init_rxtx_leds(void);
void toggle_rx_led(void);
void toggle_tx_led(void);
