// The PWM interface: per-channel period and pulse in counter cycles, and the
// counter's clock.  Errors are negative errno values.
#pragma once
#include <cerrno>
#include <cstdint>

#include "platform/device.h"

typedef uint16_t pwm_flags_t;

struct pwm_driver_api {
    int (*set_cycles)(const struct device *dev, uint32_t channel, uint32_t period_cycles, uint32_t pulse_cycles,
                      pwm_flags_t flags);
    int (*get_cycles_per_sec)(const struct device *dev, uint32_t channel, uint64_t *cycles);
};

inline const struct pwm_driver_api *z_pwm_api(const struct device *dev) {
    return static_cast<const struct pwm_driver_api *>(dev->api);
}
inline int pwm_set_cycles(const struct device *dev, uint32_t channel, uint32_t period, uint32_t pulse,
                          pwm_flags_t flags) {
    return z_pwm_api(dev)->set_cycles(dev, channel, period, pulse, flags);
}
inline int pwm_get_cycles_per_sec(const struct device *dev, uint32_t channel, uint64_t *cycles) {
    return z_pwm_api(dev)->get_cycles_per_sec(dev, channel, cycles);
}
