// Event objects: 32 bits that any context sets and threads wait for.  A
// waiter records the bits it wants and whether it needs all of them; a post
// wakes every waiter it satisfies, handing each the matching bits.
#include "platform/src/kernel_private.h"

namespace {

enum : uint32_t { EVENT_WAIT_ANY = 0, EVENT_WAIT_ALL = 1 };

uint32_t matches(uint32_t current, uint32_t wanted, bool all) {
    uint32_t match = current & wanted;
    return (all ? match == wanted : match != 0) ? match : 0;
}

void wake_satisfied(k_event *event) {
    k_thread *thread = event->wait_q.head;
    while (thread != nullptr) {
        k_thread *next = thread->q_next;
        uint32_t match = matches(event->events, thread->swap_arg, thread->swap_data != nullptr);
        if (match != 0) {
            z_unpend_thread(thread);
            thread->swap_arg = match;
        }
        thread = next;
    }
    z_reschedule();
}

uint32_t wait(k_event *event, uint32_t wanted, bool reset, k_timeout_t timeout, bool all) {
    if (reset) {
        event->events = 0;
    }
    // Interrupts taken here come after the reset, so their posts count.
    z_preempt_point();
    uint32_t match = matches(event->events, wanted, all);
    if (match != 0 || z_timeout_no_wait(timeout)) {
        return match;
    }
    k_thread *self = z_current;
    self->swap_arg = wanted;
    self->swap_data = all ? event : nullptr;
    if (z_pend_curr(&event->wait_q, timeout) != 0) {
        return 0;
    }
    return self->swap_arg;
}

} // namespace

void k_event_init(k_event *event) {
    event->wait_q.head = nullptr;
    event->events = 0;
}

uint32_t k_event_post(k_event *event, uint32_t events) {
    uint32_t previous = event->events;
    event->events |= events;
    wake_satisfied(event);
    return previous;
}

uint32_t k_event_set(k_event *event, uint32_t events) {
    uint32_t previous = event->events;
    event->events = events;
    wake_satisfied(event);
    return previous;
}

uint32_t k_event_clear(k_event *event, uint32_t events) {
    uint32_t previous = event->events;
    event->events &= ~events;
    return previous;
}

uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait(event, events, reset, timeout, true);
}
