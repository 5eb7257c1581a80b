// The board's claims on its pins: every module of the port that turns a pin
// into hardware (a GPIO line, a converter channel, a PWM channel, a bus
// device) takes it here and gives it back at deinit, and whether a pin is
// free is asked here.  Behind it sits the pin broker, which no other file
// of the port calls.  A null pin is a line not connected.  Claims answer 0
// or the broker's negative errno value (see iobroker.h for which).
#pragma once
#include <cstdint>

#include "platform/device.h"
#include "platform/drivers/gpio.h"
#include "shared-bindings/microcontroller/Pin.h"

bool zephyr_pin_in_use(const mcu_pin_obj_t *pin);

int zephyr_claim_gpio(const mcu_pin_obj_t *pin, const struct device **port, gpio_pin_t *line);
void zephyr_release_gpio(const struct device *port, gpio_pin_t line);

// The converter channel of a pin, with its input.
int zephyr_claim_adc(const mcu_pin_obj_t *pin, const struct device **dev, uint8_t *channel, uint8_t *input);
int zephyr_claim_dac(const mcu_pin_obj_t *pin, const struct device **dev, uint8_t *channel, uint8_t *input);
void zephyr_release_adc(const struct device *dev, uint8_t channel);
void zephyr_release_dac(const struct device *dev, uint8_t channel);

// A PWM channel with the pin's GPIO line; exclusive when its frequency may change.
int zephyr_claim_pwm(const mcu_pin_obj_t *pin, uint32_t frequency, bool exclusive, const struct device **dev,
                     uint32_t *channel);
void zephyr_release_pwm(const struct device *dev, uint32_t channel);

// Bus devices for pins, given back with zephyr_release_bus.
int zephyr_claim_spi(const mcu_pin_obj_t *clock, const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso,
                     const struct device **dev);
int zephyr_claim_i2c(const mcu_pin_obj_t *sda, const mcu_pin_obj_t *scl, const struct device **dev);
int zephyr_claim_uart(const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx, const mcu_pin_obj_t *rts,
                      const mcu_pin_obj_t *cts, const struct device **dev);
void zephyr_release_bus(const struct device *dev);
