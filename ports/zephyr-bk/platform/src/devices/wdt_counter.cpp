// The counter watchdog "wdt-counter" (see platform/drivers/watchdog.h): each
// installed channel has a deadline in simulated time while the watchdog
// runs; the earliest one is a hardware event, which marks the channels due
// and raises the counter interrupt.  Its handler calls the channels'
// callbacks, or asks for the board's reset for a channel without one.
#include "platform/drivers/hwinfo.h"
#include "platform/drivers/watchdog.h"
#include "platform/logging.h"
#include "platform/src/kernel_private.h"

LOG_MODULE_REGISTER(wdt_counter);

extern const struct device z_dev_wdt_counter;

namespace {

constexpr int kChannels = 4;

struct wdt_channel {
    bool installed;
    bool armed;  // counting down (a channel that expired waits for a feed)
    uint32_t timeout_ms;
    uint64_t deadline_us;
    wdt_callback_t callback;
};

struct wdt_data {
    wdt_channel channels[kChannels];
    bool running;
    uint32_t expired;  // channels due, for the interrupt handler
};

wdt_data wdt;
uint64_t next_deadline_us = NSI_NEVER;

void schedule_next_deadline(void) {
    uint64_t next = NSI_NEVER;
    for (const wdt_channel &ch : wdt.channels) {
        if (wdt.running && ch.armed && ch.deadline_us < next) {
            next = ch.deadline_us;
        }
    }
    next_deadline_us = next;
    nsi_hws_find_next_event();
}

void arm_channel(wdt_channel &ch) {
    ch.armed = true;
    ch.deadline_us = z_now_us + (uint64_t)ch.timeout_ms * 1000u;
}

void deadline_event(void) {
    for (int i = 0; i < kChannels; i++) {
        wdt_channel &ch = wdt.channels[i];
        if (ch.armed && ch.deadline_us <= z_now_us) {
            ch.armed = false;
            wdt.expired |= 1u << i;
        }
    }
    schedule_next_deadline();
    hw_irq_ctrl_set_irq(NSI_IRQ_COUNTER);
}

void wdt_isr(const void *arg) {
    uint32_t expired = wdt.expired;
    wdt.expired = 0;
    for (int i = 0; i < kChannels; i++) {
        if (!(expired & (1u << i)) || !wdt.running) {
            continue;
        }
        if (wdt.channels[i].callback != nullptr) {
            wdt.channels[i].callback(&z_dev_wdt_counter, i);
        } else {
            LOG_ERR("channel %d expired: resetting the board", i);
            hwinfo_set_next_reset_cause(RESET_WATCHDOG);
            nsi_request_watchdog_reset();
        }
    }
}

int wdt_counter_setup(const struct device *dev, uint8_t options) {
    if (options != 0) {
        return -ENOTSUP;
    }
    if (wdt.running) {
        return -EBUSY;
    }
    bool any = false;
    for (wdt_channel &ch : wdt.channels) {
        if (ch.installed) {
            arm_channel(ch);
            any = true;
        }
    }
    if (!any) {
        return -EINVAL;
    }
    wdt.running = true;
    schedule_next_deadline();
    return 0;
}

int wdt_counter_disable(const struct device *dev) {
    if (!wdt.running) {
        return -EFAULT;
    }
    wdt = wdt_data{};
    schedule_next_deadline();
    return 0;
}

int wdt_counter_install_timeout(const struct device *dev, const struct wdt_timeout_cfg *cfg) {
    if (wdt.running) {
        return -EBUSY;
    }
    if (cfg->window.min != 0 || cfg->window.max == 0) {
        return -EINVAL;
    }
    for (int i = 0; i < kChannels; i++) {
        wdt_channel &ch = wdt.channels[i];
        if (!ch.installed) {
            ch = wdt_channel{true, false, cfg->window.max, 0, cfg->callback};
            return i;
        }
    }
    return -ENOMEM;
}

int wdt_counter_feed(const struct device *dev, int channel_id) {
    if (channel_id < 0 || channel_id >= kChannels || !wdt.channels[channel_id].installed) {
        return -EINVAL;
    }
    if (wdt.running) {
        arm_channel(wdt.channels[channel_id]);
        schedule_next_deadline();
    }
    return 0;
}

const wdt_driver_api wdt_counter_api = {wdt_counter_setup, wdt_counter_disable, wdt_counter_install_timeout,
                                        wdt_counter_feed};

int wdt_counter_init(const struct device *dev) {
    nsi_hws_register_event(&next_deadline_us, deadline_event);
    posix_isr_declare(NSI_IRQ_COUNTER, 0, wdt_isr, dev);
    posix_irq_priority_set(NSI_IRQ_COUNTER, 0, 0);
    // As a hardware watchdog's: a program that keeps interrupts out does not
    // keep its reset from coming.
    posix_irq_unmaskable(NSI_IRQ_COUNTER);
    irq_enable(NSI_IRQ_COUNTER);
    return 0;
}

device_state wdt_counter_state;

} // namespace

extern const struct device z_dev_wdt_counter = {"wdt-counter", nullptr, &wdt_counter_api, &wdt_counter_state,
                                                nullptr, wdt_counter_init, INIT_PRE_KERNEL_1, 0};
