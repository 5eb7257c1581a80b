// The I2C controller interface: a transfer is a list of messages to one
// 7-bit address, each a write or a read, the last ending with a stop.
#pragma once
#include <cerrno>
#include <cstdint>

#include "platform/device.h"

// Message flags.
#define I2C_MSG_WRITE 0x00u
#define I2C_MSG_READ 0x01u
#define I2C_MSG_STOP 0x02u
#define I2C_MSG_RESTART 0x04u
#define I2C_MSG_RW_MASK 0x01u

// Configuration word: the speed class in bits 1-3, controller mode in bit 4.
#define I2C_SPEED_STANDARD 1u   // 100 kHz
#define I2C_SPEED_FAST 2u       // 400 kHz
#define I2C_SPEED_FAST_PLUS 3u  // 1 MHz
#define I2C_SPEED_SHIFT 1u
#define I2C_SPEED_MASK (7u << I2C_SPEED_SHIFT)
#define I2C_SPEED_SET(speed) (((uint32_t)(speed) << I2C_SPEED_SHIFT) & I2C_SPEED_MASK)
#define I2C_SPEED_GET(cfg) (((cfg) & I2C_SPEED_MASK) >> I2C_SPEED_SHIFT)
#define I2C_MODE_CONTROLLER (1u << 4)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

struct i2c_driver_api {
    int (*configure)(const struct device *dev, uint32_t dev_config);
    int (*get_config)(const struct device *dev, uint32_t *dev_config);
    int (*transfer)(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
};

inline const struct i2c_driver_api *z_i2c_api(const struct device *dev) {
    return static_cast<const struct i2c_driver_api *>(dev->api);
}

inline int i2c_configure(const struct device *dev, uint32_t dev_config) {
    return z_i2c_api(dev)->configure ? z_i2c_api(dev)->configure(dev, dev_config) : -ENOSYS;
}
inline int i2c_get_config(const struct device *dev, uint32_t *dev_config) {
    return z_i2c_api(dev)->get_config ? z_i2c_api(dev)->get_config(dev, dev_config) : -ENOSYS;
}
// 0, or a negative error: -EIO when the target does not acknowledge.  The
// last message always ends with a stop.
inline int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (num_msgs == 0) {
        return 0;
    }
    msgs[num_msgs - 1].flags |= I2C_MSG_STOP;
    return z_i2c_api(dev)->transfer(dev, msgs, num_msgs, addr);
}
