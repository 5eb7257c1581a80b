// The device model: the platform's device table, devices and start-up
// functions registered by other code, lookup by name, and the init levels.
#include <algorithm>
#include <cstring>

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

namespace {

const struct device *const platform_devices[] = {
    &z_dev_uart0, &z_dev_uart1, &z_dev_flash, &z_dev_eeprom, &z_dev_entropy, &z_dev_gpio_emul, &z_dev_adc,
    &z_dev_i2c, &z_dev_spi, &z_dev_wdt_counter, &z_dev_rtc,
};

constexpr int kMaxRegistered = 64;
const struct device *registered_devices[kMaxRegistered];
int registered_device_count;

struct sys_init_entry {
    int (*fn)(void);
    const char *name;
    init_level level;
    int prio;
};
sys_init_entry sys_inits[kMaxRegistered];
int sys_init_count;

template <typename F>
void for_each_device(F f) {
    for (const struct device *dev : platform_devices) {
        f(dev);
    }
    for (int i = 0; i < registered_device_count; i++) {
        f(registered_devices[i]);
    }
}

} // namespace

void device_register(const struct device *dev) {
    if (registered_device_count == kMaxRegistered) {
        nsi_print_error_and_exit("too many devices");
    }
    registered_devices[registered_device_count++] = dev;
}

void sys_init_register(int (*fn)(void), const char *name, init_level level, int prio) {
    if (sys_init_count == kMaxRegistered) {
        nsi_print_error_and_exit("too many start-up functions");
    }
    sys_inits[sys_init_count++] = sys_init_entry{fn, name, level, prio};
}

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
    // registered ones arrive in the linker's order, which must not matter.
    struct step {
        int prio;
        const char *name;
        const struct device *dev;
        int (*fn)(void);
    };
    step steps[2 * kMaxRegistered + sizeof(platform_devices) / sizeof(platform_devices[0])];
    int n = 0;
    for_each_device([&](const struct device *dev) {
        if (dev->level == level) {
            steps[n++] = step{dev->prio, dev->name, dev, nullptr};
        }
    });
    for (int i = 0; i < sys_init_count; i++) {
        if (sys_inits[i].level == level) {
            steps[n++] = step{sys_inits[i].prio, sys_inits[i].name, nullptr, sys_inits[i].fn};
        }
    }
    std::stable_sort(steps, steps + n, [](const step &a, const step &b) {
        return a.prio != b.prio ? a.prio < b.prio : strcmp(a.name, b.name) < 0;
    });
    for (int i = 0; i < n; i++) {
        if (steps[i].dev != nullptr) {
            device_init(steps[i].dev);
        } else {
            steps[i].fn();
        }
    }
}
