// The board's one watchdog.  RAISE mode is a one-shot kernel timer whose
// expiry makes the pre-allocated WatchDogTimeout pending on the main thread;
// RESET mode is a channel of the RTOS counter watchdog "wdt-counter", which
// resets the board when it expires.
#include "shared-bindings/watchdog/WatchDogTimer.h"

#include <cmath>

#include "platform/drivers/hwinfo.h"
#include "platform/drivers/watchdog.h"
#include "platform/kernel.h"
#include "platform/logging.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "shared-bindings/watchdog/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_loop.h"

LOG_MODULE_REGISTER(bk_watchdog);

watchdog_watchdogtimer_obj_t common_hal_mcu_watchdogtimer_obj = {
    {&watchdog_watchdogtimer_type}, 0.0f, WATCHDOGMODE_NONE, -1};

namespace {

constexpr ql_int_t kMaxTimeoutSeconds = 4294967;  // its milliseconds fit 32 bits

k_timer wdt_raise_timer;
bool wdt_raise_timer_ready;
background_callback_t wdt_timeout_callback;
// Set by the expiry, cleared when the watchdog stops: a timeout queued in
// one run is never raised in the next.
volatile bool wdt_raise_due;
// The countdown is held (common_hal_watchdog_pause): no timer and no
// channel run, whatever the mode says.
bool wdt_paused;
// Held in RESET mode, the countdown still ends for a close that never does:
// it counts from the hold (or from a mode, timeout or feed set during it),
// and a close that stands still past it resets the board, once.
int64_t wdt_held_from_ms;
bool wdt_held_expired;
// Held work's stores are timed once a hold in RESET mode has been seen.
bool wdt_stores_watched;
ql_obj_exception_t ql_watchdog_timeout_exception = {
    {&ql_type_WatchDogTimeout}, const_cast<ql_obj_tuple_t *>(&ql_const_empty_tuple_obj), nullptr, QL_OBJ_NULL,
    QL_OBJ_NULL, false, false};

const struct device *wdt_device(void) {
    return device_find("wdt-counter");
}

uint32_t timeout_ms(const watchdog_watchdogtimer_obj_t *self) {
    return (uint32_t)(self->timeout * 1000.0f);
}

void wdt_raise_in_thread(void *data) {
    if (!wdt_raise_due) {
        return;
    }
    wdt_raise_due = false;
    ql_obj_t exception = QL_OBJ_FROM_PTR(&ql_watchdog_timeout_exception);
    ql_obj_exception_clear_traceback(exception);
    QL_STATE_THREAD(ql_pending_exception) = exception;
}

// The held countdown starts again now.
void count_held_from_now(const watchdog_watchdogtimer_obj_t *self) {
    wdt_held_from_ms = k_uptime_get();
    if (self->mode == WATCHDOGMODE_RESET && !wdt_stores_watched) {
        wdt_stores_watched = true;
        port_watch_held_work();
    }
}

}  // namespace

void watchdog_raise_if_due(void) {
    if (wdt_raise_due) {
        wdt_raise_in_thread(nullptr);
    }
}

namespace {

// Interrupt context: only the mode changes; the exception is made pending on
// the main thread.
void wdt_raise_timer_expiry(k_timer *timer) {
    common_hal_mcu_watchdogtimer_obj.mode = WATCHDOGMODE_NONE;
    wdt_raise_due = true;
    background_callback_add(&wdt_timeout_callback, wdt_raise_in_thread, nullptr);
}

void start_raise_timer(const watchdog_watchdogtimer_obj_t *self) {
    if (!wdt_raise_timer_ready) {
        k_timer_init(&wdt_raise_timer, wdt_raise_timer_expiry, nullptr);
        wdt_raise_timer_ready = true;
    }
    k_timer_start(&wdt_raise_timer, K_TICKS((timeout_ms(self) + 9) / 10), K_NO_WAIT);
}

void stop_raise_timer(void) {
    if (wdt_raise_timer_ready) {
        k_timer_stop(&wdt_raise_timer);
    }
    wdt_raise_due = false;
}

// Starts the mode's countdown with the stored timeout; a negative result
// when the device refuses (some steps may have been taken).
int start_countdown(watchdog_watchdogtimer_obj_t *self) {
    if (self->mode == WATCHDOGMODE_RAISE) {
        start_raise_timer(self);
        self->channel_id = -1;
        return 0;
    }
    const struct device *dev = wdt_device();
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    struct wdt_timeout_cfg cfg = {{0, timeout_ms(self)}, nullptr, WDT_FLAG_RESET_SOC};
    int channel = wdt_install_timeout(dev, &cfg);
    if (channel < 0) {
        return channel;
    }
    self->channel_id = channel;
    int ret = wdt_setup(dev, 0);
    if (ret < 0) {
        return ret;
    }
    ret = wdt_feed(dev, channel);
    return ret < 0 ? ret : 0;
}

void install(watchdog_watchdogtimer_obj_t *self) {
    int ret = start_countdown(self);
    if (ret < 0) {
        raise_zephyr_error(ret);
    }
}

} // namespace

void watchdog_gc_collect(void) {
    gc_collect_root(&ql_watchdog_timeout_exception, sizeof(ql_watchdog_timeout_exception) / sizeof(uint32_t));
}

ql_float_t common_hal_watchdog_get_timeout(watchdog_watchdogtimer_obj_t *self) {
    return self->timeout;
}

void common_hal_watchdog_set_timeout(watchdog_watchdogtimer_obj_t *self, ql_float_t timeout) {
    ql_int_t whole = timeout < (ql_float_t)kMaxTimeoutSeconds + 1.0f ? (ql_int_t)timeout : INT32_MAX;
    ql_arg_validate_int_max(whole, kMaxTimeoutSeconds, QL_QSTR_timeout);
    self->timeout = timeout;
    if (wdt_paused) {
        count_held_from_now(self);
        return;
    }
    if (self->mode == WATCHDOGMODE_NONE) {
        return;
    }
    if (self->mode == WATCHDOGMODE_RESET) {
        int ret = wdt_disable(wdt_device());
        if (ret < 0) {
            LOG_WRN("wdt_disable failed: %d; cannot install new timeout, watchdog keeps running with the old "
                    "configuration",
                    ret);
            raise_zephyr_error(ret);
        }
        self->channel_id = -1;
    }
    install(self);
}

watchdog_watchdogmode_t common_hal_watchdog_get_mode(watchdog_watchdogtimer_obj_t *self) {
    return self->mode;
}

void common_hal_watchdog_set_mode(watchdog_watchdogtimer_obj_t *self, watchdog_watchdogmode_t mode) {
    if (mode == self->mode) {
        return;
    }
    if (mode == WATCHDOGMODE_NONE) {
        common_hal_watchdog_reset(self);
        return;
    }
    if (mode != WATCHDOGMODE_RAISE && mode != WATCHDOGMODE_RESET) {
        return;
    }
    if (mode == WATCHDOGMODE_RESET && !device_is_ready(wdt_device())) {
        raise_zephyr_error(-ENODEV);
    }
    if (wdt_paused) {
        self->mode = mode;
        count_held_from_now(self);
        return;
    }
    if (self->mode == WATCHDOGMODE_RAISE) {
        stop_raise_timer();
    } else if (self->mode == WATCHDOGMODE_RESET) {
        int ret = wdt_disable(wdt_device());
        if (ret < 0) {
            LOG_WRN("wdt_disable failed: %d; watchdog keeps running with the old configuration", ret);
            raise_zephyr_error(ret);
        }
    }
    self->channel_id = -1;
    self->mode = mode;
    install(self);
}

void common_hal_watchdog_feed(watchdog_watchdogtimer_obj_t *self) {
    if (wdt_paused) {
        count_held_from_now(self);
        return;
    }
    if (self->mode == WATCHDOGMODE_RAISE) {
        start_raise_timer(self);
    } else if (self->mode == WATCHDOGMODE_RESET) {
        int ret = wdt_feed(wdt_device(), self->channel_id);
        if (ret != 0) {
            LOG_ERR("feed failed: %d", ret);
            if (ret < 0) {
                raise_zephyr_error(ret);
            }
        }
    }
}

void common_hal_watchdog_reset(watchdog_watchdogtimer_obj_t *self) {
    stop_raise_timer();
    if (wdt_paused) {
        // Held: nothing runs to stop, and nothing starts before the hold
        // ends (a mode set by a device's code in the closes included).
        self->channel_id = -1;
        self->mode = WATCHDOGMODE_NONE;
    } else if (self->mode == WATCHDOGMODE_RAISE) {
        self->channel_id = -1;
        self->mode = WATCHDOGMODE_NONE;
    } else if (self->mode == WATCHDOGMODE_RESET) {
        const struct device *dev = wdt_device();
        if (device_is_ready(dev) && wdt_disable(dev) == 0) {
            self->channel_id = -1;
            self->mode = WATCHDOGMODE_NONE;
        } else {
            LOG_WRN("hw watchdog not stoppable; keeps running");
        }
    }
}

void common_hal_watchdog_pause(watchdog_watchdogtimer_obj_t *self) {
    // A timeout already queued is dropped with the timer: the run it was
    // for has ended.
    stop_raise_timer();
    if (wdt_paused) {
        return;
    }
    // A watchdog stopped at the run's end is held too: code that runs in the
    // closes (a block device's) only stores the mode and timeout it sets.
    if (self->mode == WATCHDOGMODE_RESET) {
        int ret = wdt_disable(wdt_device());
        if (ret < 0) {
            LOG_WRN("hw watchdog not stoppable; keeps running");
            return;
        }
    }
    self->channel_id = -1;
    wdt_paused = true;
    wdt_held_expired = false;
    count_held_from_now(self);
}

void common_hal_watchdog_resume(watchdog_watchdogtimer_obj_t *self) {
    if (!wdt_paused) {
        return;
    }
    wdt_paused = false;
    if (self->mode == WATCHDOGMODE_NONE) {
        return;
    }
    // No program runs to take an error: a countdown that cannot start
    // again is logged and the watchdog stopped.
    int ret = start_countdown(self);
    if (ret < 0) {
        LOG_WRN("watchdog not restarted after the clean-up: %d", ret);
        common_hal_watchdog_reset(self);
    }
}

void watchdog_reset_if_held_close_stands_still(void) {
    const watchdog_watchdogtimer_obj_t *self = &common_hal_mcu_watchdogtimer_obj;
    // At the board's end the end itself stops such a close, and the board
    // ends instead of resetting.
    if (!wdt_paused || wdt_held_expired || self->mode != WATCHDOGMODE_RESET ||
        k_uptime_get() - wdt_held_from_ms < (int64_t)timeout_ms(self) || port_board_end_requested() ||
        !port_held_work_stands_still()) {
        return;
    }
    wdt_held_expired = true;
    LOG_ERR("expired while held, a close standing still: resetting the board");
    hwinfo_set_next_reset_cause(RESET_WATCHDOG);
    supervisor_reset_by_held_watchdog();
}
