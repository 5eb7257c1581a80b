// Work items and the system work queue: items run one after another, in
// submission order, on the queue's own thread.  A delayable item waits on
// the kernel's timer list, then is submitted from the timer interrupt.
#include "platform/src/kernel_private.h"

// Runs work items through a linked list that submission appends to and one thread empties from the
// head. The flags in each item are the shared state: K_WORK_DELAYED while its timer is set,
// K_WORK_QUEUED while it is in the list, K_WORK_RUNNING during its handler. Submission, scheduling
// and cancelling decide by these bits, so each must change together with the list or timer it
// describes. z_work_boot sets up the queue and its thread.
struct k_work_q k_sys_work_q;

namespace {

constexpr int kSysWorkQueuePrio = -1;
constexpr size_t kSysWorkQueueStack = 2048;

// Answers 0 if the item is already queued, 2 if its handler is running now, else 1. The queued
// check keeps an item from being linked twice, which would break the list.
int submit_to_queue(k_work_q *queue, k_work *work) {
    if (work->flags & K_WORK_QUEUED) {
        return 0;
    }
    int ret = (work->flags & K_WORK_RUNNING) ? 2 : 1;
    work->flags |= K_WORK_QUEUED;
    work->queue = queue;
    work->next = nullptr;
    if (queue->tail != nullptr) {
        queue->tail->next = work;
    } else {
        queue->head = work;
    }
    queue->tail = work;
    z_unpend_first(&queue->notifyq);
    z_reschedule();
    return ret;
}

void remove_from_queue(k_work_q *queue, k_work *work) {
    k_work *previous = nullptr;
    for (k_work *item = queue->head; item != nullptr; previous = item, item = item->next) {
        if (item == work) {
            if (previous != nullptr) {
                previous->next = item->next;
            } else {
                queue->head = item->next;
            }
            // When the last item goes, the tail steps back to its predecessor, or to null if the
            // list is now empty, which submit_to_queue tests.
            if (queue->tail == item) {
                queue->tail = previous;
            }
            item->next = nullptr;
            return;
        }
    }
}

void work_queue_thread(void *p1, void *, void *) {
    k_work_q *queue = static_cast<k_work_q *>(p1);
    for (;;) {
        k_work *work = queue->head;
        if (work == nullptr) {
            // After waking, the loop reads the head again instead of assuming an item is there.
            z_pend_curr(&queue->notifyq, K_FOREVER);
            continue;
        }
        queue->head = work->next;
        if (queue->head == nullptr) {
            queue->tail = nullptr;
        }
        work->next = nullptr;
        // QUEUED is cleared before the handler runs, so a handler can submit its own item again:
        // it joins the tail and the submit answers 2.
        work->flags = (work->flags & ~K_WORK_QUEUED) | K_WORK_RUNNING;
        work->handler(work);
        work->flags &= ~K_WORK_RUNNING;
    }
}

void delayed_expired(_timeout *to) {
    k_work_delayable *dwork = CONTAINER_OF(to, k_work_delayable, timeout);
    dwork->work.flags &= ~K_WORK_DELAYED;
    submit_to_queue(dwork->queue, &dwork->work);
}

int schedule(k_work_delayable *dwork, k_timeout_t delay) {
    dwork->queue = &k_sys_work_q;
    if (z_timeout_no_wait(delay)) {
        return submit_to_queue(dwork->queue, &dwork->work);
    }
    dwork->work.flags |= K_WORK_DELAYED;
    z_add_timeout(&dwork->timeout, delayed_expired, z_timeout_expiry(delay));
    return 1;
}

} // namespace

void k_work_init(k_work *work, k_work_handler_t handler) {
    work->next = nullptr;
    work->handler = handler;
    work->queue = nullptr;
    work->flags = 0;
}

int k_work_submit(k_work *work) {
    return submit_to_queue(&k_sys_work_q, work);
}

bool k_work_is_pending(const k_work *work) {
    return (work->flags & (K_WORK_QUEUED | K_WORK_RUNNING)) != 0;
}

void k_work_init_delayable(k_work_delayable *dwork, k_work_handler_t handler) {
    k_work_init(&dwork->work, handler);
    dwork->timeout = _timeout{nullptr, 0, nullptr, false};
    dwork->queue = nullptr;
}

k_work_delayable *k_work_delayable_from_work(k_work *work) {
    return CONTAINER_OF(work, k_work_delayable, work);
}

int k_work_schedule(k_work_delayable *dwork, k_timeout_t delay) {
    if (dwork->work.flags & (K_WORK_QUEUED | K_WORK_DELAYED)) {
        return 0;
    }
    return schedule(dwork, delay);
}

int k_work_reschedule(k_work_delayable *dwork, k_timeout_t delay) {
    // Only the timer is withdrawn. An item already queued keeps its place, and with a new delay it
    // is both queued and delayed, so it can run twice.
    if (dwork->work.flags & K_WORK_DELAYED) {
        z_abort_timeout(&dwork->timeout);
        dwork->work.flags &= ~K_WORK_DELAYED;
    }
    return schedule(dwork, delay);
}

// A handler already running is not stopped; a nonzero answer says it still runs.
int k_work_cancel_delayable(k_work_delayable *dwork) {
    if (dwork->work.flags & K_WORK_DELAYED) {
        z_abort_timeout(&dwork->timeout);
        dwork->work.flags &= ~K_WORK_DELAYED;
    }
    if (dwork->work.flags & K_WORK_QUEUED) {
        remove_from_queue(dwork->queue, &dwork->work);
        dwork->work.flags &= ~K_WORK_QUEUED;
    }
    return (int)(dwork->work.flags & K_WORK_RUNNING);
}

bool k_work_delayable_is_pending(const k_work_delayable *dwork) {
    return (dwork->work.flags & (K_WORK_QUEUED | K_WORK_DELAYED | K_WORK_RUNNING)) != 0;
}

void z_work_boot(void) {
    // The lists must be empty before the thread starts, as it reads the head first.
    k_sys_work_q.head = nullptr;
    k_sys_work_q.tail = nullptr;
    k_sys_work_q.notifyq.head = nullptr;
    k_thread_create(&k_sys_work_q.thread, nullptr, kSysWorkQueueStack, work_queue_thread, &k_sys_work_q, nullptr,
                    nullptr, kSysWorkQueuePrio, 0, K_NO_WAIT);
    k_thread_name_set(&k_sys_work_q.thread, "sysworkq");
}
