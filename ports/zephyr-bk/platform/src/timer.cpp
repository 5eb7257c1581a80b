// Kernel timers: a first expiry after a duration, then optionally periodic.
// Expiry functions run in the timer interrupt; a periodic timer's next
// expiry is counted from the previous one, so it never drifts.
#include "platform/src/kernel_private.h"

namespace {

void timer_expired(_timeout *to) {
    k_timer *timer = CONTAINER_OF(to, k_timer, timeout);
    if (timer->period_us != 0) {
        z_add_timeout(&timer->timeout, timer_expired, to->expiry_us + timer->period_us);
    }
    timer->status++;
    if (timer->expiry_fn != nullptr) {
        timer->expiry_fn(timer);
    }
}

} // namespace

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    timer->timeout = _timeout{nullptr, 0, nullptr, false};
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->period_us = 0;
    timer->status = 0;
    timer->user_data = nullptr;
}

void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    z_abort_timeout(&timer->timeout);
    timer->status = 0;
    timer->period_us = period.kind == Z_TIMEOUT_REL_TICKS ? (uint64_t)period.value * K_USEC_PER_TICK : 0;
    if (duration.kind == Z_TIMEOUT_FOREVER) {
        return;
    }
    // "At once" is the next microsecond, so that a timer restarting itself
    // from its expiry function cannot hold time still.
    uint64_t expiry = z_timeout_expiry(duration);
    if (expiry <= z_now_us) {
        expiry = z_now_us + 1;
    }
    z_add_timeout(&timer->timeout, timer_expired, expiry);
}

void k_timer_stop(k_timer *timer) {
    if (z_abort_timeout(&timer->timeout) && timer->stop_fn != nullptr) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(k_timer *timer) {
    uint32_t status = timer->status;
    timer->status = 0;
    return status;
}

bool k_timer_is_running(k_timer *timer) {
    return timer->timeout.linked;
}

void k_timer_user_data_set(k_timer *timer, void *user_data) {
    timer->user_data = user_data;
}

void *k_timer_user_data_get(const k_timer *timer) {
    return timer->user_data;
}
