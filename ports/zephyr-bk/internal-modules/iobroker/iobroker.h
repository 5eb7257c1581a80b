// The pin broker: the port's registry of claims on the board's GPIO lines,
// analog channels, PWM channels and bus devices.  The port's modules reach
// it only through the board's pin claims (common-hal/digitalio/pin_claims.h),
// claiming at construction and giving back at deinit; a claim refused
// answers a negative errno value and logs a warning under "iobroker".  The registries live for the whole process (soft
// reboots keep them); only the objects' deinit (or finaliser) frees a claim.
// All calls come from the main thread.
#pragma once
#include <cstdint>

#include "platform/device.h"
#include "platform/drivers/gpio.h"

// The board's GPIO ports (generated board definition): port i covers GPIO
// pads indexes[i]*32 .. indexes[i]*32+31.
extern const uint8_t iobroker_gpio_port_count;
extern const uint16_t iobroker_gpio_port_indexes[];
extern const char *const iobroker_gpio_port_devices[];

constexpr unsigned IOBROKER_GPIO_CLAIMS = 32;
constexpr unsigned IOBROKER_ANALOG_CLAIMS = 16;
constexpr unsigned IOBROKER_PWM_CHANNELS = 32;
constexpr uint16_t IOBROKER_PIN_NOT_CONNECTED = 0xFFFF;

// 0, or -EINVAL (disconnected pin, no port for its pad), -EBUSY (claimed),
// -ENOMEM (registry full).
int iobroker_gpio_allocate(uint16_t package_pin, const struct device **port, gpio_pin_t *line);
// Frees the claim and returns the line to its idle state; false when none matched.
bool iobroker_gpio_release(const struct device *port, gpio_pin_t line);
bool iobroker_pin_in_use(uint16_t package_pin);

// The converter channel of a pin: 0, -EINVAL (no channel), -EBUSY, -ENOMEM.
int iobroker_adc_allocate(uint16_t package_pin, const struct device **dev, uint8_t *channel, uint8_t *input);
int iobroker_dac_allocate(uint16_t package_pin, const struct device **dev, uint8_t *channel, uint8_t *input);
bool iobroker_adc_release(const struct device *dev, uint8_t channel);
bool iobroker_dac_release(const struct device *dev, uint8_t channel);
int iobroker_analog_claim_add(uint16_t package_pin, const struct device *dev, uint8_t channel);
bool iobroker_analog_claim_remove(const struct device *dev, uint8_t channel, uint16_t *pad);

// A channel of the PWM emulator in one of its two period groups, with the
// pin's GPIO line: 0, -EINVAL (no channel for the pin), -ENODEV (no usable
// group), or the GPIO claim's error.
int iobroker_pwm_channel_allocate(uint16_t package_pin, uint32_t frequency, bool exclusive,
                                  const struct device **dev, uint32_t *channel);
bool iobroker_pwm_channel_release(const struct device *dev, uint32_t channel);

// The single SPI device (the pins are not examined): 0, or -ENODEV while
// it is handed out.
int iobroker_spi_allocate(uint16_t clock, uint16_t mosi, uint16_t miso, const struct device **dev);
// This board gives no I2C or UART buses for pins: -ENOSYS.
int iobroker_i2c_allocate(uint16_t sda, uint16_t scl, const struct device **dev);
int iobroker_uart_allocate(uint16_t tx, uint16_t rx, uint16_t rts, uint16_t cts, const struct device **dev);
// Gives back a bus device (only the SPI device is tracked); false.
bool iobroker_release(const struct device *dev);

// Pad mappings (the identity on this board); 0.
int iobroker_package_pin_soc_pad(uint16_t package_pin, uint16_t *soc_pad);
int iobroker_pad_gpio(uint16_t soc_pad, uint16_t *gpio_pad);
// The port and line of a GPIO pad: 0, or -EINVAL when no port covers it.
int iobroker_gpio_split(uint16_t gpio_pad, const struct device **port, gpio_pin_t *line);
// Returns a pad's GPIO line to its idle state when a port covers it.
void iobroker_gpio_pad_quiesce(uint16_t gpio_pad);
