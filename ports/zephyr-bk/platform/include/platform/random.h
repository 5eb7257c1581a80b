// Random numbers: the board's entropy device "entropy" and the kernel's
// random calls over it.  The source is a pseudo-random generator seeded by
// the option -seed=N (a fixed seed by default), so runs repeat exactly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/device.h"

struct entropy_driver_api {
    int (*get_entropy)(const struct device *dev, uint8_t *buffer, uint16_t length);
};

inline int entropy_get_entropy(const struct device *dev, uint8_t *buffer, uint16_t length) {
    return static_cast<const struct entropy_driver_api *>(dev->api)->get_entropy(dev, buffer, length);
}

// 0 when `dst` was filled.
int sys_csrand_get(void *dst, size_t len);
void sys_rand_get(void *dst, size_t len);
uint32_t sys_rand32_get(void);
