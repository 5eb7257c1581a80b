// The DAC interface: channel set-up and writes of one value.  Errors are
// negative errno values.
#pragma once
#include <cerrno>
#include <cstdint>

#include "platform/device.h"

struct dac_channel_cfg {
    uint8_t channel_id;
    uint8_t resolution;  // bits
    bool buffered;
    bool internal;
};

struct dac_driver_api {
    int (*channel_setup)(const struct device *dev, const struct dac_channel_cfg *cfg);
    int (*write_value)(const struct device *dev, uint8_t channel, uint32_t value);
};

inline int dac_channel_setup(const struct device *dev, const struct dac_channel_cfg *cfg) {
    return static_cast<const struct dac_driver_api *>(dev->api)->channel_setup(dev, cfg);
}
inline int dac_write_value(const struct device *dev, uint8_t channel, uint32_t value) {
    return static_cast<const struct dac_driver_api *>(dev->api)->write_value(dev, channel, value);
}
