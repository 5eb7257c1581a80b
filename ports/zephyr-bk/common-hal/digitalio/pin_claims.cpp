// The board's claims on its pins (see pin_claims.h), each the pin broker's
// claim on the pin's package number.  A bus device for pins comes with the
// GPIO lines of those pins, kept here with the device, so a bus's pins are
// in use while it lives as every other owner's are.
#include "common-hal/digitalio/pin_claims.h"

#include <cassert>
#include <cerrno>
#include <initializer_list>

#include "internal-modules/iobroker/iobroker.h"

namespace {

uint16_t package_pin(const mcu_pin_obj_t *pin) {
    return pin != nullptr ? pin->package_pin : IOBROKER_PIN_NOT_CONNECTED;
}

// The most pins a bus takes (a UART's tx, rx, rts and cts) and the most bus
// devices handed out for pins at once.
constexpr size_t kBusPins = 4;
constexpr size_t kBusClaims = 4;

struct bus_line_t {
    const struct device *port;
    gpio_pin_t line;
};

// A bus device for pins and the GPIO lines reserved with it.
struct bus_claim_t {
    const struct device *dev;  // null: a free record
    bus_line_t lines[kBusPins];
    size_t line_count;
};

bus_claim_t bus_claims[kBusClaims];

void release_lines(bus_claim_t *claim) {
    for (size_t i = 0; i < claim->line_count; i++) {
        iobroker_gpio_release(claim->lines[i].port, claim->lines[i].line);
    }
    claim->line_count = 0;
}

// Asks the broker for the device first, so its refusals stay what they are;
// then reserves the line of every connected pin.  All or none: a line that
// cannot be had (a pin named twice) gives back the device and the lines
// taken before it.
template <typename Allocate>
int claim_bus(std::initializer_list<const mcu_pin_obj_t *> pins, const struct device **dev, Allocate &&allocate) {
    bus_claim_t *claim = nullptr;
    for (bus_claim_t &record : bus_claims) {
        if (record.dev == nullptr) {
            claim = &record;
            break;
        }
    }
    if (claim == nullptr) {
        return -ENOMEM;
    }
    int err = allocate(dev);
    if (err != 0) {
        return err;
    }
    claim->line_count = 0;
    for (const mcu_pin_obj_t *pin : pins) {
        if (pin == nullptr) {
            continue;
        }
        assert(claim->line_count < kBusPins);
        bus_line_t &line = claim->lines[claim->line_count];
        err = iobroker_gpio_allocate(pin->package_pin, &line.port, &line.line);
        if (err != 0) {
            release_lines(claim);
            iobroker_release(*dev);
            return err;
        }
        claim->line_count++;
    }
    claim->dev = *dev;
    return 0;
}

} // namespace

bool zephyr_pin_in_use(const mcu_pin_obj_t *pin) {
    return iobroker_pin_in_use(package_pin(pin));
}

int zephyr_claim_gpio(const mcu_pin_obj_t *pin, const struct device **port, gpio_pin_t *line) {
    return iobroker_gpio_allocate(package_pin(pin), port, line);
}

void zephyr_release_gpio(const struct device *port, gpio_pin_t line) {
    iobroker_gpio_release(port, line);
}

int zephyr_claim_adc(const mcu_pin_obj_t *pin, const struct device **dev, uint8_t *channel, uint8_t *input) {
    return iobroker_adc_allocate(package_pin(pin), dev, channel, input);
}

int zephyr_claim_dac(const mcu_pin_obj_t *pin, const struct device **dev, uint8_t *channel, uint8_t *input) {
    return iobroker_dac_allocate(package_pin(pin), dev, channel, input);
}

void zephyr_release_adc(const struct device *dev, uint8_t channel) {
    iobroker_adc_release(dev, channel);
}

void zephyr_release_dac(const struct device *dev, uint8_t channel) {
    iobroker_dac_release(dev, channel);
}

int zephyr_claim_pwm(const mcu_pin_obj_t *pin, uint32_t frequency, bool exclusive, const struct device **dev,
                     uint32_t *channel) {
    return iobroker_pwm_channel_allocate(package_pin(pin), frequency, exclusive, dev, channel);
}

void zephyr_release_pwm(const struct device *dev, uint32_t channel) {
    iobroker_pwm_channel_release(dev, channel);
}

int zephyr_claim_spi(const mcu_pin_obj_t *clock, const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso,
                     const struct device **dev) {
    return claim_bus({clock, mosi, miso}, dev, [&](const struct device **bus) {
        return iobroker_spi_allocate(package_pin(clock), package_pin(mosi), package_pin(miso), bus);
    });
}

int zephyr_claim_i2c(const mcu_pin_obj_t *sda, const mcu_pin_obj_t *scl, const struct device **dev) {
    return claim_bus({sda, scl}, dev, [&](const struct device **bus) {
        return iobroker_i2c_allocate(package_pin(sda), package_pin(scl), bus);
    });
}

int zephyr_claim_uart(const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx, const mcu_pin_obj_t *rts,
                      const mcu_pin_obj_t *cts, const struct device **dev) {
    return claim_bus({tx, rx, rts, cts}, dev, [&](const struct device **bus) {
        return iobroker_uart_allocate(package_pin(tx), package_pin(rx), package_pin(rts), package_pin(cts), bus);
    });
}

void zephyr_release_bus(const struct device *dev) {
    for (bus_claim_t &claim : bus_claims) {
        if (claim.dev != nullptr && claim.dev == dev) {
            release_lines(&claim);
            claim.dev = nullptr;
        }
    }
    iobroker_release(dev);
}
