// The scheduler: the ready queue, wait queues, blocking and waking, the
// preemption rule, the idle loop and the interrupt and scheduler locks.
//
// The ready queue is ordered by priority, FIFO within one priority.  A
// preempted thread goes back to the front of its priority (it resumes before
// its peers); a yielding one to the back.
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "platform/src/kernel_private.h"
#include "platform/tracing.h"

k_thread *z_current;
k_thread z_idle_thread;
bool z_in_isr;
bool z_in_hw_event;
bool z_in_kernel;

namespace {

// Trace hooks inside the scheduler run with preemption points disabled.
void trace_kernel(void (*hook)(void)) {
    bool outer = z_in_kernel;
    z_in_kernel = true;
    hook();
    z_in_kernel = outer;
}

k_thread *ready_head;
// The thread whose primitive turn lets device work run (nsi_take_host_input):
// while set, only it and the threads marked as device work are picked.
k_thread *turn_owner;

// Inserts into a priority-ordered list: after every thread of the same or
// higher priority, or (front) before those of the same priority.
void list_insert(k_thread **head, k_thread *thread, bool front) {
    k_thread **link = head;
    while (*link != nullptr && ((*link)->prio < thread->prio || (!front && (*link)->prio == thread->prio))) {
        link = &(*link)->q_next;
    }
    thread->q_next = *link;
    *link = thread;
}

void list_remove(k_thread **head, k_thread *thread) {
    for (k_thread **link = head; *link != nullptr; link = &(*link)->q_next) {
        if (*link == thread) {
            *link = thread->q_next;
            thread->q_next = nullptr;
            return;
        }
    }
}

bool runs_in_turn(const k_thread *thread) {
    return thread == turn_owner || thread->beside_turns;
}

// The next thread to run: the first ready one, or inside a turn the first
// ready one that may run there (the turn's owner is always ready then).
k_thread *next_ready(void) {
    k_thread *next = ready_head;
    while (turn_owner != nullptr && !runs_in_turn(next)) {
        next = next->q_next;
    }
    return next;
}

// Runs the device work that is ready, inside the caller's turn: the caller
// goes back to the ready queue behind it and gets the CPU back when no such
// work is ready any more.
void run_device_work(void) {
    k_thread *self = z_current;
    if (turn_owner != nullptr || self->sched_locked != 0) {
        return;
    }
    const k_thread *ready = ready_head;
    while (ready != nullptr && !ready->beside_turns) {
        ready = ready->q_next;
    }
    if (ready == nullptr) {
        return;
    }
    // Behind every ready thread, whatever its priority: device work goes on
    // beside a computation, as DMA does, and the turn's owner is taken out
    // of the queue again when it is picked.
    turn_owner = self;
    self->state = Z_THREAD_READY;
    k_thread **tail = &ready_head;
    while (*tail != nullptr) {
        tail = &(*tail)->q_next;
    }
    self->q_next = nullptr;
    *tail = self;
    z_swap();
    turn_owner = nullptr;
}

void pend_timeout_expired(_timeout *to) {
    k_thread *thread = CONTAINER_OF(to, k_thread, timeout);
    if (thread->state == Z_THREAD_PENDING) {
        z_waitq_remove(thread->pended_on, thread);
        thread->pended_on = nullptr;
        thread->swap_retval = -EAGAIN;
        z_ready_thread(thread);
    } else if (thread->state == Z_THREAD_SLEEPING) {
        thread->swap_retval = 0;
        z_ready_thread(thread);
    }
}

bool preemptible(const k_thread *thread) {
    return thread != &z_idle_thread && thread->prio >= 0 && thread->sched_locked == 0 && !thread->irq_locked;
}

// Nothing is ready: take host input, hardware events and interrupts, and
// let time pass, until a thread becomes ready.  Runs on the host thread of
// the thread that gave up the CPU.
void idle(void) {
    k_thread *previous = z_current;
    z_current = &z_idle_thread;
    trace_kernel(sys_trace_k_thread_switched_in);
    trace_kernel(sys_trace_idle);
    for (;;) {
        z_host_inbox_drain();
        z_hws_run_due();
        z_irq_deliver();
        if (ready_head != nullptr) {
            break;
        }
        z_hws_step(NSI_NEVER);
    }
    trace_kernel(sys_trace_k_thread_switched_out);
    z_current = previous;
}

} // namespace

void z_waitq_insert(_wait_q_t *wait_q, k_thread *thread) {
    list_insert(&wait_q->head, thread, false);
}

void z_waitq_remove(_wait_q_t *wait_q, k_thread *thread) {
    list_remove(&wait_q->head, thread);
}

void z_ready_thread(k_thread *thread) {
    thread->state = Z_THREAD_READY;
    list_insert(&ready_head, thread, false);
}

int z_pend_curr(_wait_q_t *wait_q, k_timeout_t timeout) {
    Z_ASSERT_NOT_ISR("a blocking call");
    k_thread *self = z_current;
    self->swap_retval = -EAGAIN;
    if (wait_q != nullptr) {
        self->state = Z_THREAD_PENDING;
        self->pended_on = wait_q;
        z_waitq_insert(wait_q, self);
    } else {
        self->state = Z_THREAD_SLEEPING;
    }
    if (timeout.kind != Z_TIMEOUT_FOREVER) {
        z_add_timeout(&self->timeout, pend_timeout_expired, z_timeout_expiry(timeout));
    }
    z_swap();
    return self->swap_retval;
}

void z_unpend_thread(k_thread *thread) {
    z_waitq_remove(thread->pended_on, thread);
    thread->pended_on = nullptr;
    z_abort_timeout(&thread->timeout);
    thread->swap_retval = 0;
    z_ready_thread(thread);
}

k_thread *z_unpend_first(_wait_q_t *wait_q) {
    k_thread *thread = wait_q->head;
    if (thread != nullptr) {
        z_unpend_thread(thread);
    }
    return thread;
}

bool z_unpend_all(_wait_q_t *wait_q, int retval) {
    bool any = false;
    while (k_thread *thread = z_unpend_first(wait_q)) {
        thread->swap_retval = retval;
        any = true;
    }
    return any;
}

static void run_switch_hook(const k_thread *thread) {
    if (thread->switch_hook != nullptr) {
        thread->switch_hook(thread->switch_hook_ctx);
    }
}

void z_swap(void) {
    k_thread *self = z_current;
    z_thread_host *self_host = self->host;
    bool leaving = self->state == Z_THREAD_DEAD;
    trace_kernel(sys_trace_k_thread_switched_out);
    // Before the idle wait too: interrupts delivered there belong to no
    // thread's own state.
    if (!leaving) {
        run_switch_hook(self);
    }
    if (ready_head == nullptr) {
        idle();
    }
    k_thread *next = next_ready();
    list_remove(&ready_head, next);
    next->state = Z_THREAD_RUNNING;
    z_current = next;
    if (next == self) {
        run_switch_hook(self);
        trace_kernel(sys_trace_k_thread_switched_in);
        return;
    }
    z_cpu_handover(leaving ? nullptr : self_host, next->host);
    if (!leaving) {
        run_switch_hook(self);
        trace_kernel(sys_trace_k_thread_switched_in);
    }
}

void z_reschedule(void) {
    if (z_in_isr || z_in_hw_event || z_in_kernel) {
        return;
    }
    k_thread *self = z_current;
    if (ready_head == nullptr || !preemptible(self) || ready_head->prio >= self->prio) {
        return;
    }
    self->state = Z_THREAD_READY;
    list_insert(&ready_head, self, true);
    z_swap();
}

void z_preempt_point(void) {
    if (z_in_isr || z_in_hw_event || z_in_kernel) {
        return;
    }
    z_host_inbox_drain();
    z_hws_run_due();
    z_irq_deliver(z_current->irq_locked != 0);
    z_reschedule();
}

void nsi_take_host_input(uint32_t busy_us) {
    if (z_in_isr || z_in_hw_event || z_in_kernel || z_current->irq_locked) {
        return;
    }
    // Device work running inside another thread's turn takes no turn of
    // its own: that turn takes the input and lets the time pass.
    if (turn_owner != nullptr) {
        return;
    }
    // The work's time passes, so that what counts time (a watchdog, the
    // stop time) reaches work that never ends, and the devices go on as
    // their events come due; but only device work is run: any other thread
    // an interrupt readies runs at the caller's next preemption point, not
    // inside the caller's native work.
    const uint64_t end = z_hws_turn_end(busy_us);
    for (;;) {
        z_host_inbox_drain();
        z_hws_run_due();
        z_irq_deliver();
        run_device_work();
        if (z_now_us >= end) {
            break;
        }
        z_hws_step(end);
    }
}

void z_thread_exit(void) {
    k_thread *self = z_current;
    z_thread_host *host = self->host;
    self->state = Z_THREAD_DEAD;
    z_unpend_all(&self->join_queue, 0);
    z_cpu_retire(host);
    // The record may be freed as soon as a joiner runs: z_swap reads it only
    // before handing the CPU over.
    z_swap();
}

void z_kernel_boot(k_thread *main_thread, k_thread_entry_t entry) {
    z_idle_thread.prio = K_IDLE_PRIO;
    z_idle_thread.state = Z_THREAD_READY;
    snprintf(z_idle_thread.name, sizeof(z_idle_thread.name), "idle");
    main_thread->entry = entry;
    main_thread->prio = 0;
    main_thread->state = Z_THREAD_RUNNING;
    snprintf(main_thread->name, sizeof(main_thread->name), "main");
    z_cpu_create_host(main_thread, K_MAIN_STACK_SIZE);
    z_current = main_thread;
    z_cpu_handover(nullptr, main_thread->host);
    z_take_signals();
}

// ---------------------------------------------------------------- locks and yield

unsigned int irq_lock(void) {
    if (z_in_isr || z_in_hw_event || z_in_kernel) {
        return 1;
    }
    unsigned int key = z_current->irq_locked;
    z_current->irq_locked = 1;
    return key;
}

void irq_unlock(unsigned int key) {
    if (z_in_isr || z_in_hw_event || z_in_kernel || key != 0) {
        return;
    }
    z_current->irq_locked = 0;
    z_preempt_point();
}

void k_thread_beside_turns_set(k_tid_t thread, bool beside) {
    thread->beside_turns = beside;
}

void k_beside_turns_leave(void) {
    k_thread *self = z_current;
    if (!self->beside_turns) {
        return;
    }
    self->beside_turns = false;
    if (turn_owner != nullptr && turn_owner != self) {
        // Ready behind the turn: picked again only once the turn has ended
        // and the scheduler picks as usual.
        self->state = Z_THREAD_READY;
        list_insert(&ready_head, self, false);
        z_swap();
    }
}

bool k_is_in_isr(void) {
    return z_in_isr;
}

void k_sched_lock(void) {
    if (!z_in_isr) {
        z_current->sched_locked++;
    }
}

void k_sched_unlock(void) {
    if (z_in_isr || z_current->sched_locked == 0) {
        return;
    }
    if (--z_current->sched_locked == 0) {
        z_preempt_point();
    }
}

void k_yield(void) {
    if (z_in_isr) {
        return;
    }
    z_preempt_point();
    k_thread *self = z_current;
    if (ready_head != nullptr && ready_head->prio <= self->prio) {
        self->state = Z_THREAD_READY;
        list_insert(&ready_head, self, false);
        z_swap();
    }
}

void z_sched_priority_changed(k_thread *thread) {
    if (thread->state == Z_THREAD_READY) {
        list_remove(&ready_head, thread);
        list_insert(&ready_head, thread, false);
    } else if (thread->state == Z_THREAD_PENDING) {
        z_waitq_remove(thread->pended_on, thread);
        z_waitq_insert(thread->pended_on, thread);
    }
}
