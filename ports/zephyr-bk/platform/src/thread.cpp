// Threads: creation, start, join, sleep, priorities and names, and the
// busy-wait that lets simulated time pass on the running thread.
#include <cstdio>
#include <cstring>

#include "platform/src/kernel_private.h"
#include "platform/tracing.h"

namespace {

// Carries a thread from creation to its end on top of the scheduler and the time-out list. A
// thread begins as Z_THREAD_NEW and is readied at once, by its own time-out entry through
// delayed_start, or by k_thread_start. Sleeping and joining both block through z_pend_curr, while
// k_busy_wait keeps the caller running and steps the simulated clock itself.
void start_thread(k_thread *thread) {
    z_ready_thread(thread);
    z_reschedule();
}

// Called from timer_isr, so it only readies the thread and leaves out the z_reschedule that
// start_thread makes. The state test keeps a thread that is no longer new from being readied
// twice.
void delayed_start(_timeout *to) {
    k_thread *thread = CONTAINER_OF(to, k_thread, timeout);
    if (thread->state == Z_THREAD_NEW) {
        z_ready_thread(thread);
    }
}

} // namespace

k_tid_t k_thread_create(k_thread *thread, k_thread_stack_t *stack, size_t stack_size, k_thread_entry_t entry,
                        void *p1, void *p2, void *p3, int prio, uint32_t options, k_timeout_t delay) {
    Z_ASSERT_NOT_ISR("k_thread_create");
    z_cpu_reap();
    memset(thread, 0, sizeof(*thread));
    thread->entry = entry;
    thread->p1 = p1;
    thread->p2 = p2;
    thread->p3 = p3;
    thread->prio = prio;
    thread->state = Z_THREAD_NEW;
    z_cpu_create_host(thread, z_cpu_host_stack_size(stack_size));
    sys_trace_k_thread_create(thread, stack_size, prio);
    if (z_timeout_no_wait(delay)) {
        start_thread(thread);
    } else if (delay.kind != Z_TIMEOUT_FOREVER) {
        // With a forever delay no entry is queued, and the thread stays new until k_thread_start.
        z_add_timeout(&thread->timeout, delayed_start, z_timeout_expiry(delay));
    }
    return thread;
}

void k_thread_start(k_tid_t thread) {
    if (thread->state == Z_THREAD_NEW) {
        // Drops a delay still pending; for a thread created with a forever delay nothing is linked
        // and this does nothing.
        z_abort_timeout(&thread->timeout);
        start_thread(thread);
    }
}

// A dead thread gives 0 at once, even with no wait; a live one gives -EBUSY without a wait,
// otherwise whatever z_pend_curr returns.
int k_thread_join(k_thread *thread, k_timeout_t timeout) {
    if (thread == z_current) {
        return -EDEADLK;
    }
    int ret = 0;
    if (thread->state != Z_THREAD_DEAD) {
        if (z_timeout_no_wait(timeout)) {
            return -EBUSY;
        }
        ret = z_pend_curr(&thread->join_queue, timeout);
    }
    if (ret == 0) {
        z_cpu_reap();
    }
    return ret;
}

k_tid_t k_current_get(void) {
    return z_current;
}

void k_thread_priority_set(k_tid_t thread, int prio) {
    thread->prio = prio;
    z_sched_priority_changed(thread);
    z_reschedule();
}

int k_thread_priority_get(k_tid_t thread) {
    return thread->prio;
}

int k_thread_name_set(k_tid_t thread, const char *name) {
    if (thread == nullptr) {
        thread = z_current;
    }
    // Cuts a long name to fit and always terminates it; null clears the name.
    snprintf(thread->name, sizeof(thread->name), "%s", name ? name : "");
    sys_trace_k_thread_name_set(thread, 0);
    return 0;
}

void k_thread_switch_hook_set(k_tid_t thread, void (*hook)(void *ctx), void *ctx) {
    thread->switch_hook = hook;
    thread->switch_hook_ctx = ctx;
}

const char *k_thread_name_get(k_tid_t thread) {
    return thread->name;
}

int k_thread_stack_space_get(const k_thread *thread, size_t *unused) {
    // Stacks start zeroed: the untouched bottom is still zero.
    const uint8_t *bottom = reinterpret_cast<const uint8_t *>(thread->stack_info.start);
    size_t n = 0;
    while (n < thread->stack_info.size && bottom[n] == 0) {
        n++;
    }
    *unused = n;
    return 0;
}

int32_t k_sleep(k_timeout_t timeout) {
    Z_ASSERT_NOT_ISR("k_sleep");
    if (z_timeout_no_wait(timeout)) {
        k_yield();
        return 0;
    }
    z_pend_curr(nullptr, timeout);
    return 0;
}

int32_t k_msleep(int32_t ms) {
    return k_sleep(K_MSEC(ms));
}

int32_t k_usleep(int32_t us) {
    return k_sleep(K_USEC(us));
}

void k_busy_wait(uint32_t usec) {
    // The end is fixed once, so time that passes during preemption counts: at 5000 us, a wait of
    // 250 ends at 5250. A zero wait still makes one pass before leaving.
    uint64_t end = z_now_us + usec;
    for (;;) {
        if (z_in_isr || z_in_hw_event) {
            z_hws_run_due();
        } else {
            z_preempt_point();
        }
        if (z_now_us >= end) {
            break;
        }
        z_hws_step(end);
    }
}
