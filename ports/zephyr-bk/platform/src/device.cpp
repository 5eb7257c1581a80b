// The device model: the platform's device table, the devices and start-up
// functions other files define, lookup by name, and the init levels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/device.h"
#include "platform/src/kernel_private.h"

// The platform's devices, defined by their drivers.
extern const struct device z_dev_uart0;
extern const struct device z_dev_uart1;
extern const struct device z_dev_flash;
extern const struct device z_dev_eeprom;
extern const struct device z_dev_entropy;
extern const struct device z_dev_gpio_emul;
extern const struct device z_dev_adc;
extern const struct device z_dev_i2c;
extern const struct device z_dev_spi;
extern const struct device z_dev_wdt_counter;
extern const struct device z_dev_rtc;

LINKER_SET_DECLARE(device_records, const struct device);
LINKER_SET_DECLARE(sys_init_records, const struct sys_init_entry);

namespace {

const struct device *const platform_devices[] = {
    &z_dev_uart0, &z_dev_uart1, &z_dev_flash, &z_dev_eeprom, &z_dev_entropy, &z_dev_gpio_emul, &z_dev_adc,
    &z_dev_i2c, &z_dev_spi, &z_dev_wdt_counter, &z_dev_rtc,
};

// Calls f on the platform's devices, then on those the program's other files
// define.
template <typename F>
void for_each_device(F f) {
    for (const struct device *dev : platform_devices) {
        f(dev);
    }
    for (const struct device *dev : LINKER_SET_ITEMS(device_records)) {
        f(dev);
    }
}

} // namespace

const struct device *device_find(const char *name) {
    const struct device *found = nullptr;
    for_each_device([&](const struct device *dev) {
        if (found == nullptr && name != nullptr && strcmp(dev->name, name) == 0) {
            found = dev;
        }
    });
    return found;
}

bool device_is_ready(const struct device *dev) {
    return dev != nullptr && dev->state->initialized && dev->state->init_res == 0;
}

const struct device *device_get_binding(const char *name) {
    const struct device *dev = device_find(name);
    return device_is_ready(dev) ? dev : nullptr;
}

int device_init(const struct device *dev) {
    if (dev->state->initialized) {
        return -EALREADY;
    }
    dev->state->initialized = true;
    dev->state->init_res = dev->init ? dev->init(dev) : 0;
    return dev->state->init_res;
}

void z_sys_init_run_level(init_level level) {
    // Devices and functions of the level by priority, then by name: the
    // defined ones come in the linker's order, which must not matter.
    struct step {
        int prio;
        const char *name;
        const struct device *dev;
        int (*fn)(void);
    };
    std::vector<step> steps;
    for_each_device([&](const struct device *dev) {
        if (dev->level == level) {
            steps.push_back(step{dev->prio, dev->name, dev, nullptr});
        }
    });
    for (const sys_init_entry *entry : LINKER_SET_ITEMS(sys_init_records)) {
        if (entry->level == level) {
            steps.push_back(step{entry->prio, entry->name, nullptr, entry->fn});
        }
    }
    std::stable_sort(steps.begin(), steps.end(), [](const step &a, const step &b) {
        return a.prio != b.prio ? a.prio < b.prio : strcmp(a.name, b.name) < 0;
    });
    for (const step &s : steps) {
        if (s.dev != nullptr) {
            device_init(s.dev);
        } else {
            s.fn();
        }
    }
}
