// Recursive mutexes: the owner may lock again and unlocks as often.  A
// waiter gets ownership directly when the last unlock hands it over.  There
// is no priority inheritance.
#include "platform/src/kernel_private.h"
#include "platform/tracing.h"

int k_mutex_init(k_mutex *mutex) {
    mutex->wait_q.head = nullptr;
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    sys_trace_k_mutex_init(mutex, 0);
    return 0;
}

int k_mutex_lock(k_mutex *mutex, k_timeout_t timeout) {
    sys_trace_k_mutex_lock_enter(mutex, timeout);
    int ret = 0;
    if (mutex->lock_count == 0 || mutex->owner == z_current) {
        mutex->owner = z_current;
        mutex->lock_count++;
    } else if (z_timeout_no_wait(timeout)) {
        ret = -EBUSY;
    } else {
        sys_trace_k_mutex_lock_blocking(mutex, timeout);
        ret = z_pend_curr(&mutex->wait_q, timeout);
    }
    if (ret == 0) {
        z_preempt_point();
    }
    sys_trace_k_mutex_lock_exit(mutex, timeout, ret);
    return ret;
}

int k_mutex_unlock(k_mutex *mutex) {
    sys_trace_k_mutex_unlock_enter(mutex);
    int ret = 0;
    if (mutex->lock_count == 0) {
        ret = -EINVAL;
    } else if (mutex->owner != z_current) {
        ret = -EPERM;
    } else if (--mutex->lock_count == 0) {
        k_thread *next = z_unpend_first(&mutex->wait_q);
        mutex->owner = next;
        if (next != nullptr) {
            mutex->lock_count = 1;
        }
    }
    if (ret == 0) {
        z_preempt_point();
    }
    sys_trace_k_mutex_unlock_exit(mutex, ret);
    return ret;
}
