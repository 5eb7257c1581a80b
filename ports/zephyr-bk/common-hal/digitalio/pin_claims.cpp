// The board's claims on its pins (see pin_claims.h), each the pin broker's
// claim on the pin's package number.
#include "common-hal/digitalio/pin_claims.h"

#include "internal-modules/iobroker/iobroker.h"

namespace {

// Turns the port's pin object into the broker's numbering. A null pin becomes
// IOBROKER_PIN_NOT_CONNECTED, so callers can pass optional lines, such as a UART's rts and cts,
// without checking them first.
uint16_t package_pin(const mcu_pin_obj_t *pin) {
    return pin != nullptr ? pin->package_pin : IOBROKER_PIN_NOT_CONNECTED;
}

} // namespace

bool zephyr_pin_in_use(const mcu_pin_obj_t *pin) {
    return iobroker_pin_in_use(package_pin(pin));
}

int zephyr_claim_gpio(const mcu_pin_obj_t *pin, const struct device **port, gpio_pin_t *line) {
    return iobroker_gpio_allocate(package_pin(pin), port, line);
}

// Released by controller and line, not by pin, so the caller must keep the pair the claim gave it.
void zephyr_release_gpio(const struct device *port, gpio_pin_t line) {
    iobroker_gpio_release(port, line);
}

int zephyr_claim_adc(const mcu_pin_obj_t *pin, const struct device **dev, uint8_t *channel, uint8_t *input) {
    return iobroker_adc_allocate(package_pin(pin), dev, channel, input);
}

int zephyr_claim_dac(const mcu_pin_obj_t *pin, const struct device **dev, uint8_t *channel, uint8_t *input) {
    return iobroker_dac_allocate(package_pin(pin), dev, channel, input);
}

// Takes the device and channel the claim wrote out; the input number is not needed to give the
// channel back.
void zephyr_release_adc(const struct device *dev, uint8_t channel) {
    iobroker_adc_release(dev, channel);
}

void zephyr_release_dac(const struct device *dev, uint8_t channel) {
    iobroker_dac_release(dev, channel);
}

// Frequency and exclusivity are handed to the broker with the pin, so it can take them into
// account when choosing a channel.
int zephyr_claim_pwm(const mcu_pin_obj_t *pin, uint32_t frequency, bool exclusive, const struct device **dev,
                     uint32_t *channel) {
    return iobroker_pwm_channel_allocate(package_pin(pin), frequency, exclusive, dev, channel);
}

void zephyr_release_pwm(const struct device *dev, uint32_t channel) {
    iobroker_pwm_channel_release(dev, channel);
}

int zephyr_claim_spi(const mcu_pin_obj_t *clock, const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso,
                     const struct device **dev) {
    return iobroker_spi_allocate(package_pin(clock), package_pin(mosi), package_pin(miso), dev);
}

int zephyr_claim_i2c(const mcu_pin_obj_t *sda, const mcu_pin_obj_t *scl, const struct device **dev) {
    return iobroker_i2c_allocate(package_pin(sda), package_pin(scl), dev);
}

// The four pins reach the broker as plain numbers, so a wrong order would compile; keep it tx, rx,
// rts, cts.
int zephyr_claim_uart(const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx, const mcu_pin_obj_t *rts,
                      const mcu_pin_obj_t *cts, const struct device **dev) {
    return iobroker_uart_allocate(package_pin(tx), package_pin(rx), package_pin(rts), package_pin(cts), dev);
}

// One release serves SPI, I2C and UART alike, since the broker needs only the device and not the
// pins it was claimed for.
void zephyr_release_bus(const struct device *dev) {
    iobroker_release(dev);
}
