// Kernel time: uptime, time-outs and timepoints, and the list of pending
// expiries behind the system timer.
//
// A relative time-out of n ticks expires exactly n × 10 ms after the call; an
// absolute one at its instant.  The earliest expiry is the system timer's
// hardware event; when it falls due the timer interrupt (line 0) runs every
// expired entry in expiry order (FIFO among equal times), so expiries are
// interrupt work and wait while interrupts are locked.
#include "platform/src/kernel_private.h"

namespace {

_timeout *timeout_list;  // sorted by expiry
uint64_t timer_event_time = NSI_NEVER;

void update_timer_event(void) {
    uint64_t next = timeout_list ? timeout_list->expiry_us : NSI_NEVER;
    if (next != timer_event_time) {
        timer_event_time = next;
        nsi_hws_find_next_event();
    }
}

void timer_event(void) {
    timer_event_time = NSI_NEVER;
    hw_irq_ctrl_set_irq(NSI_IRQ_TIMER);
}

void timer_isr(const void *) {
    while (timeout_list != nullptr && timeout_list->expiry_us <= z_now_us) {
        _timeout *to = timeout_list;
        timeout_list = to->next;
        to->next = nullptr;
        to->linked = false;
        to->fn(to);
    }
    update_timer_event();
}

} // namespace

uint64_t z_timeout_expiry(k_timeout_t timeout) {
    switch (timeout.kind) {
    case Z_TIMEOUT_REL_TICKS:
        return z_now_us + (uint64_t)timeout.value * K_USEC_PER_TICK;
    case Z_TIMEOUT_ABS_US:
        return timeout.value < 0 ? 0 : (uint64_t)timeout.value;
    default:
        return NSI_NEVER;
    }
}

bool z_timeout_no_wait(k_timeout_t timeout) {
    return (timeout.kind == Z_TIMEOUT_REL_TICKS && timeout.value == 0) ||
           (timeout.kind == Z_TIMEOUT_ABS_US && z_timeout_expiry(timeout) <= z_now_us);
}

void z_add_timeout(_timeout *to, void (*fn)(_timeout *), uint64_t expiry_us) {
    if (to->linked) {
        z_abort_timeout(to);
    }
    to->fn = fn;
    to->expiry_us = expiry_us;
    to->linked = true;
    _timeout **link = &timeout_list;
    while (*link != nullptr && (*link)->expiry_us <= expiry_us) {
        link = &(*link)->next;
    }
    to->next = *link;
    *link = to;
    update_timer_event();
}

bool z_abort_timeout(_timeout *to) {
    if (!to->linked) {
        return false;
    }
    for (_timeout **link = &timeout_list; *link != nullptr; link = &(*link)->next) {
        if (*link == to) {
            *link = to->next;
            break;
        }
    }
    to->next = nullptr;
    to->linked = false;
    update_timer_event();
    return true;
}

void z_timeout_boot(void) {
    nsi_hws_register_event(&timer_event_time, timer_event);
    posix_isr_declare(NSI_IRQ_TIMER, 0, timer_isr, nullptr);
    irq_enable(NSI_IRQ_TIMER);
}

// ---------------------------------------------------------------- uptime and timepoints

int64_t k_uptime_ticks(void) {
    return (int64_t)(z_now_us / K_USEC_PER_TICK);
}

int64_t k_uptime_get(void) {
    return (int64_t)(z_now_us / 1000u);
}

uint32_t k_uptime_get_32(void) {
    return (uint32_t)k_uptime_get();
}

uint32_t k_cycle_get_32(void) {
    return (uint32_t)z_now_us;
}

uint64_t k_cycle_get_64(void) {
    return z_now_us;
}

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (timeout.kind == Z_TIMEOUT_FOREVER) {
        return k_timepoint_t{NSI_NEVER};
    }
    return k_timepoint_t{z_timeout_expiry(timeout)};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.us == NSI_NEVER) {
        return K_FOREVER;
    }
    if (timepoint.us <= z_now_us) {
        return K_NO_WAIT;
    }
    return k_timeout_t{(int64_t)timepoint.us, Z_TIMEOUT_ABS_US};
}

int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.us < b.us ? -1 : (a.us > b.us ? 1 : 0);
}

bool sys_timepoint_expired(k_timepoint_t timepoint) {
    return timepoint.us <= z_now_us;
}
