// The watchdog interface: timeouts installed on channels, then the watchdog
// started, fed per channel and (where the device allows) disabled.
//
// The board's watchdog is "wdt-counter", a watchdog on a counter of
// simulated time with four channels.  A channel that is not fed within its
// timeout calls its callback when it has one (in interrupt context, after
// which the channel stays quiet until fed), else resets the board: the
// process re-executes as for a software reset, so the new process reports
// the software reset cause.  Windows (a minimum time between feeds) are not
// supported.
#pragma once
#include <cerrno>
#include <cstdint>

#include "platform/device.h"

#define WDT_FLAG_RESET_NONE 0u
#define WDT_FLAG_RESET_CPU_CORE (1u << 0)
#define WDT_FLAG_RESET_SOC (1u << 1)

#define WDT_OPT_PAUSE_IN_SLEEP (1u << 0)
#define WDT_OPT_PAUSE_HALTED_BY_DBG (1u << 1)

typedef void (*wdt_callback_t)(const struct device *dev, int channel_id);

// Milliseconds.
struct wdt_window {
    uint32_t min;
    uint32_t max;
};

struct wdt_timeout_cfg {
    struct wdt_window window;
    wdt_callback_t callback;
    uint8_t flags;
};

struct wdt_driver_api {
    int (*setup)(const struct device *dev, uint8_t options);
    int (*disable)(const struct device *dev);
    int (*install_timeout)(const struct device *dev, const struct wdt_timeout_cfg *cfg);
    int (*feed)(const struct device *dev, int channel_id);
};

inline const struct wdt_driver_api *z_wdt_api(const struct device *dev) {
    return static_cast<const struct wdt_driver_api *>(dev->api);
}
// Starts every installed channel's countdown.  0, -ENOTSUP (an option the
// device lacks), -EBUSY (running already), -EINVAL (no channel installed).
inline int wdt_setup(const struct device *dev, uint8_t options) {
    return z_wdt_api(dev)->setup(dev, options);
}
// Stops the watchdog and forgets every channel.  0, or -EFAULT when it does
// not run.
inline int wdt_disable(const struct device *dev) {
    return z_wdt_api(dev)->disable(dev);
}
// The new channel's id, or -EBUSY (running), -EINVAL (a window minimum, a
// zero maximum), -ENOMEM (no channel left).
inline int wdt_install_timeout(const struct device *dev, const struct wdt_timeout_cfg *cfg) {
    return z_wdt_api(dev)->install_timeout(dev, cfg);
}
// Restarts the channel's countdown.  0, or -EINVAL for a channel not
// installed.
inline int wdt_feed(const struct device *dev, int channel_id) {
    return z_wdt_api(dev)->feed(dev, channel_id);
}
