// Counting semaphores.
#include "platform/src/kernel_private.h"
#include "platform/tracing.h"

// Hands units to waiting threads directly: a give wakes the first waiter and leaves the count
// alone, and raises the count only when nobody waits.
int k_sem_init(k_sem *sem, unsigned int initial_count, unsigned int limit) {
    if (limit == 0 || initial_count > limit) {
        sys_trace_k_sem_init(sem, -EINVAL);
        return -EINVAL;
    }
    sem->wait_q.head = nullptr;
    sem->count = initial_count;
    sem->limit = limit;
    sys_trace_k_sem_init(sem, 0);
    return 0;
}

void k_sem_give(k_sem *sem) {
    sys_trace_k_sem_give_enter(sem);
    // At the limit the unit is dropped: with limit 1 and count 1, another give leaves 1.
    if (z_unpend_first(&sem->wait_q) == nullptr && sem->count < sem->limit) {
        sem->count++;
    }
    z_reschedule();
    sys_trace_k_sem_give_exit(sem);
}

int k_sem_take(k_sem *sem, k_timeout_t timeout) {
    sys_trace_k_sem_take_enter(sem, timeout);
    // Interrupts due now are delivered first, so a give from one can satisfy this take without
    // blocking.
    z_preempt_point();
    int ret;
    if (sem->count > 0) {
        sem->count--;
        ret = 0;
    } else if (z_timeout_no_wait(timeout)) {
        ret = -EBUSY;
    } else {
        sys_trace_k_sem_take_blocking(sem, timeout);
        // Yields 0 after a give, -EAGAIN after a time-out or reset; the count is not touched.
        ret = z_pend_curr(&sem->wait_q, timeout);
    }
    sys_trace_k_sem_take_exit(sem, timeout, ret);
    return ret;
}

void k_sem_reset(k_sem *sem) {
    z_unpend_all(&sem->wait_q, -EAGAIN);
    sem->count = 0;
    z_reschedule();
}

unsigned int k_sem_count_get(k_sem *sem) {
    return sem->count;
}
