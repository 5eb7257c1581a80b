// The EEPROM interface, and the board's EEPROM simulator "eeprom" over a
// host image file (option -eeprom=FILE; 1 KiB, erased bytes 0xFF).
#pragma once
#include <sys/types.h>

#include <cstddef>

#include "platform/device.h"

struct eeprom_driver_api {
    int (*read)(const struct device *dev, off_t offset, void *data, size_t len);
    int (*write)(const struct device *dev, off_t offset, const void *data, size_t len);
    size_t (*size)(const struct device *dev);
};

// 0, or -EINVAL outside the EEPROM.
inline int eeprom_read(const struct device *dev, off_t offset, void *data, size_t len) {
    return static_cast<const struct eeprom_driver_api *>(dev->api)->read(dev, offset, data, len);
}
inline int eeprom_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    return static_cast<const struct eeprom_driver_api *>(dev->api)->write(dev, offset, data, len);
}
inline size_t eeprom_get_size(const struct device *dev) {
    return static_cast<const struct eeprom_driver_api *>(dev->api)->size(dev);
}
