// The pin broker (see iobroker.h): GPIO claims by port and line, analog
// claims by pad, the PWM emulator's channels and period groups, and the one
// SPI device.
#include "internal-modules/iobroker/iobroker.h"

#include <cerrno>
#include <cstring>

#include "platform/logging.h"

// Hands out pins by recording claims in fixed static tables that hold no heap memory. An
// allocation checks that the pin is free, resolves it to a device and a line or channel, then
// takes the first unused slot; a release finds the slot again by device and number and idles the
// pin's GPIO line. GPIO and analog claims are checked against each other through
// iobroker_pin_in_use, and a PWM channel takes a GPIO claim as well, so one pin cannot serve two
// of these uses at once. SPI stands apart as a single flag.
LOG_MODULE_REGISTER(iobroker);

namespace {

struct gpio_claim_t {
    const struct device *port;
    uint8_t number;
    bool in_use;
};

// Release is given a device and channel, not a pin, so soc_pad is kept here to tell which line to
// idle afterwards.
struct analog_claim_t {
    const struct device *dev;
    uint8_t channel;
    uint16_t soc_pad;
    bool in_use;
};

// A period group of the PWM emulator: its channels share one frequency.
struct emul_pwm_group_t {
    uint32_t frequency;
    bool exclusive;
    // Zero marks the group as free; its frequency and exclusive values are then stale and must not
    // be read.
    uint16_t users;
};

gpio_claim_t gpio_claims[IOBROKER_GPIO_CLAIMS];
analog_claim_t analog_claims[IOBROKER_ANALOG_CLAIMS];
bool native_sim_spi_in_use;
emul_pwm_group_t groups[2];
// An entry means something while the channel's bit in allocated is set; release leaves the old
// group number behind.
uint8_t channel_group[IOBROKER_PWM_CHANNELS];
uint32_t allocated;

const char kPwmDevice[] = "pwm-emul";
const char kSpiDevice[] = "spi@200";

// A converter device and how many channels it has; pad n is channel n.
struct analog_converter_t {
    const char *kind;
    const char *device;
    uint8_t channels;
};
// The two pad ranges overlap: pads 0 to 3 reach either converter, pads 4 to 7 the DAC alone. The
// shared claim table keeps a pad from going to both.
const analog_converter_t adc_converter = {"adc", "adc", 4};
const analog_converter_t dac_converter = {"dac", "dac", 8};

// Disconnecting is preferred; a port that answers -ENOTSUP gets the line as an input instead, so
// it is not driven.
void idle_line(const struct device *port, gpio_pin_t line) {
    if (gpio_pin_configure(port, line, GPIO_DISCONNECTED) == -ENOTSUP) {
        gpio_pin_configure(port, line, GPIO_INPUT);
    }
}

int analog_allocate(const analog_converter_t &conv, uint16_t package_pin, const struct device **dev,
                    uint8_t *channel, uint8_t *input) {
    uint16_t pad = package_pin;
    const struct device *converter = device_find(conv.device);
    // The range test also turns away IOBROKER_PIN_NOT_CONNECTED, since 0xFFFF is above either
    // channel count.
    if (converter == nullptr || pad >= conv.channels) {
        LOG_WRN("%s allocate: pad %u has no analog channel on %s", conv.kind, pad, conv.device);
        return -EINVAL;
    }
    int err = iobroker_analog_claim_add(package_pin, converter, (uint8_t)pad);
    if (err != 0) {
        return err;
    }
    *dev = converter;
    *channel = (uint8_t)pad;
    *input = 0;
    return 0;
}

bool analog_release(const struct device *dev, uint8_t channel) {
    uint16_t pad;
    if (!iobroker_analog_claim_remove(dev, channel, &pad)) {
        return false;
    }
    // The claim is gone by now, and the pad number still names the GPIO line because pad mappings
    // are the identity.
    iobroker_gpio_pad_quiesce(pad);
    return true;
}

// A group for a new channel: a shared group of the same frequency, else the
// first unused one; -1 when none fits.
int pick_group(uint32_t frequency, bool exclusive) {
    // An exclusive request skips the sharing search even when a group already runs at its
    // frequency. With group 0 shared at 1000, a shared request for 1000 joins it, one for 500
    // takes group 1, and a third frequency gets -1.
    if (!exclusive) {
        for (int g = 0; g < 2; g++) {
            if (groups[g].users > 0 && !groups[g].exclusive && groups[g].frequency == frequency) {
                return g;
            }
        }
    }
    for (int g = 0; g < 2; g++) {
        if (groups[g].users == 0) {
            return g;
        }
    }
    return -1;
}

} // namespace

// The allocators use package_pin as the pad directly without calling this, so a mapping other than
// the identity would have to be applied there too.
int iobroker_package_pin_soc_pad(uint16_t package_pin, uint16_t *soc_pad) {
    *soc_pad = package_pin;
    return 0;
}

int iobroker_pad_gpio(uint16_t soc_pad, uint16_t *gpio_pad) {
    *gpio_pad = soc_pad;
    return 0;
}

int iobroker_gpio_split(uint16_t gpio_pad, const struct device **port, gpio_pin_t *line) {
    for (unsigned i = 0; i < iobroker_gpio_port_count; i++) {
        unsigned first = iobroker_gpio_port_indexes[i] * 32u;
        if (gpio_pad >= first && gpio_pad < first + 32u) {
            *port = device_find(iobroker_gpio_port_devices[i]);
            *line = (gpio_pin_t)(gpio_pad - first);
            // A covered pad whose port device is not found fails here, without trying later ports.
            // The outputs are then already written, so callers must go by the result.
            return *port != nullptr ? 0 : -EINVAL;
        }
    }
    return -EINVAL;
}

void iobroker_gpio_pad_quiesce(uint16_t gpio_pad) {
    const struct device *port;
    gpio_pin_t line;
    if (iobroker_gpio_split(gpio_pad, &port, &line) == 0) {
        idle_line(port, line);
    }
}

bool iobroker_pin_in_use(uint16_t package_pin) {
    if (package_pin == IOBROKER_PIN_NOT_CONNECTED) {
        return false;
    }
    // Analog claims are looked at first because they match by pad alone, and so count even for a
    // pad that no GPIO port covers.
    for (const analog_claim_t &claim : analog_claims) {
        if (claim.in_use && claim.soc_pad == package_pin) {
            return true;
        }
    }
    const struct device *port;
    gpio_pin_t line;
    if (iobroker_gpio_split(package_pin, &port, &line) != 0) {
        return false;
    }
    for (const gpio_claim_t &claim : gpio_claims) {
        if (claim.in_use && claim.port == port && claim.number == line) {
            return true;
        }
    }
    return false;
}

int iobroker_gpio_allocate(uint16_t package_pin, const struct device **port, gpio_pin_t *line) {
    if (package_pin == IOBROKER_PIN_NOT_CONNECTED) {
        LOG_WRN("gpio allocate: pin is disconnected");
        return -EINVAL;
    }
    if (iobroker_pin_in_use(package_pin)) {
        LOG_WRN("gpio allocate: package pin %u already claimed", package_pin);
        return -EBUSY;
    }
    int err = iobroker_gpio_split(package_pin, port, line);
    if (err != 0) {
        LOG_WRN("gpio allocate: no GPIO controller for pad %u", package_pin);
        return err;
    }
    // The outputs are set before a slot is sought, so they can hold values even when the registry
    // turns out full.
    for (gpio_claim_t &claim : gpio_claims) {
        if (!claim.in_use) {
            claim = gpio_claim_t{*port, *line, true};
            return 0;
        }
    }
    LOG_WRN("gpio allocate: claim registry full (%u pins)", IOBROKER_GPIO_CLAIMS);
    return -ENOMEM;
}

bool iobroker_gpio_release(const struct device *port, gpio_pin_t line) {
    for (gpio_claim_t &claim : gpio_claims) {
        // Matching the claim first means a line nobody has claimed is left as it is.
        if (claim.in_use && claim.port == port && claim.number == line) {
            claim.in_use = false;
            idle_line(port, line);
            return true;
        }
    }
    return false;
}

int iobroker_analog_claim_add(uint16_t package_pin, const struct device *dev, uint8_t channel) {
    // This one check covers GPIO, PWM and analog users, so a pad held by the DAC answers -EBUSY to
    // the ADC.
    if (iobroker_pin_in_use(package_pin)) {
        LOG_WRN("analog claim: package pin %u already claimed", package_pin);
        return -EBUSY;
    }
    for (analog_claim_t &claim : analog_claims) {
        if (!claim.in_use) {
            claim = analog_claim_t{dev, channel, package_pin, true};
            return 0;
        }
    }
    LOG_WRN("analog claim: registry full (%u pads)", IOBROKER_ANALOG_CLAIMS);
    return -ENOMEM;
}

bool iobroker_analog_claim_remove(const struct device *dev, uint8_t channel, uint16_t *pad) {
    for (analog_claim_t &claim : analog_claims) {
        if (claim.in_use && claim.dev == dev && claim.channel == channel) {
            claim.in_use = false;
            *pad = claim.soc_pad;
            return true;
        }
    }
    return false;
}

int iobroker_adc_allocate(uint16_t package_pin, const struct device **dev, uint8_t *channel, uint8_t *input) {
    return analog_allocate(adc_converter, package_pin, dev, channel, input);
}

int iobroker_dac_allocate(uint16_t package_pin, const struct device **dev, uint8_t *channel, uint8_t *input) {
    return analog_allocate(dac_converter, package_pin, dev, channel, input);
}

bool iobroker_adc_release(const struct device *dev, uint8_t channel) {
    return analog_release(dev, channel);
}

bool iobroker_dac_release(const struct device *dev, uint8_t channel) {
    return analog_release(dev, channel);
}

int iobroker_pwm_channel_allocate(uint16_t package_pin, uint32_t frequency, bool exclusive,
                                  const struct device **dev, uint32_t *channel) {
    uint16_t pad = package_pin;
    const struct device *pwm = device_find(kPwmDevice);
    if (pwm == nullptr || package_pin == IOBROKER_PIN_NOT_CONNECTED || pad >= IOBROKER_PWM_CHANNELS) {
        LOG_WRN("pwm channel allocate: package pin %u has no emulated PWM channel", package_pin);
        return -EINVAL;
    }
    // The group is chosen before the pin is claimed but changed only after the claim succeeds, so
    // a failure on either step leaves nothing to undo.
    int g = pick_group(frequency, exclusive);
    if (g < 0) {
        LOG_WRN("pwm channel allocate: no usable period group for package pin %u", package_pin);
        return -ENODEV;
    }
    const struct device *port;
    gpio_pin_t line;
    int err = iobroker_gpio_allocate(package_pin, &port, &line);
    if (err != 0) {
        return err;
    }
    // The first user fixes the group's frequency and sharing; later users have already matched
    // both in pick_group.
    if (groups[g].users == 0) {
        groups[g].frequency = frequency;
        groups[g].exclusive = exclusive;
    }
    groups[g].users++;
    channel_group[pad] = (uint8_t)g;
    allocated |= 1u << pad;
    *dev = pwm;
    *channel = pad;
    return 0;
}

bool iobroker_pwm_channel_release(const struct device *dev, uint32_t channel) {
    // The range test must come before the shift, which is undefined for 32 or more. The bit test
    // makes a second release fail, so the group's user count cannot drop below zero.
    if (dev == nullptr || strcmp(dev->name, kPwmDevice) != 0 || channel >= IOBROKER_PWM_CHANNELS ||
        !(allocated & (1u << channel))) {
        LOG_WRN("pwm channel release: %s channel %u is not allocated", dev != nullptr ? dev->name : "(null)",
                channel);
        return false;
    }
    allocated &= ~(1u << channel);
    groups[channel_group[channel]].users--;
    const struct device *port;
    gpio_pin_t line;
    // Channel and pad numbers are equal, so the GPIO claim made at allocation is found from the
    // channel; releasing it also idles the line.
    if (iobroker_gpio_split((uint16_t)channel, &port, &line) == 0) {
        iobroker_gpio_release(port, line);
    }
    return true;
}

int iobroker_spi_allocate(uint16_t clock, uint16_t mosi, uint16_t miso, const struct device **dev) {
    // The three pins get no entry in the claim tables, so iobroker_pin_in_use does not report
    // them.
    if (native_sim_spi_in_use) {
        return -ENODEV;
    }
    native_sim_spi_in_use = true;
    *dev = device_find(kSpiDevice);
    return 0;
}

int iobroker_i2c_allocate(uint16_t sda, uint16_t scl, const struct device **dev) {
    return -ENOSYS;
}

int iobroker_uart_allocate(uint16_t tx, uint16_t rx, uint16_t rts, uint16_t cts, const struct device **dev) {
    return -ENOSYS;
}

bool iobroker_release(const struct device *dev) {
    // The device is recognised by name. The result is false even when the flag was cleared, so it
    // does not tell whether anything was given back.
    if (dev != nullptr && strcmp(dev->name, kSpiDevice) == 0) {
        native_sim_spi_in_use = false;
    }
    return false;
}
