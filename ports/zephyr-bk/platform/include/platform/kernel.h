// The RTOS kernel of the simulated board: threads, time, interrupt and
// scheduler locks, and the kernel objects the port uses.
//
// One simulated CPU runs the threads: every thread has a host thread of its
// own, but exactly one of them runs at a time.  Scheduling is priority
// preemptive (a lower number is a higher priority; negative priorities are
// cooperative and are never preempted by another thread).  A thread switch or
// an interrupt happens only inside the calls of this header: a blocking wait,
// a sleep, a busy-wait, a give/post/put/unlock/free that readies a thread of
// higher priority, the outermost interrupt or scheduler unlock, and the end of
// an interrupt.  Simulated time (microseconds, from 0) advances only in
// busy-waits and while every thread waits; see platform/nsi.h.
//
// Kernel objects are plain records: no constructors or destructors.  Each is
// made usable by its init call (or defined statically with its DEFINE macro)
// and must not be moved while in use.  Errors are negative host errno values.
#pragma once
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- time

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 100
#define K_USEC_PER_TICK 10000u

// A time-out: relative in ticks, absolute in microseconds of simulated time,
// or forever.  Durations given in ms or us round up to whole ticks.
struct k_timeout_t {
    int64_t value;
    uint8_t kind;
};
enum : uint8_t { Z_TIMEOUT_REL_TICKS = 0, Z_TIMEOUT_ABS_US = 1, Z_TIMEOUT_FOREVER = 2 };

constexpr k_timeout_t z_timeout_ticks(int64_t ticks) {
    return k_timeout_t{ticks < 0 ? 0 : ticks, Z_TIMEOUT_REL_TICKS};
}
constexpr int64_t k_us_to_ticks_ceil64(int64_t us) {
    return us <= 0 ? 0 : (us + K_USEC_PER_TICK - 1) / K_USEC_PER_TICK;
}
constexpr int64_t k_ms_to_ticks_ceil64(int64_t ms) {
    return ms <= 0 ? 0 : (ms * 1000 + K_USEC_PER_TICK - 1) / K_USEC_PER_TICK;
}

#define K_NO_WAIT (k_timeout_t{0, Z_TIMEOUT_REL_TICKS})
#define K_FOREVER (k_timeout_t{0, Z_TIMEOUT_FOREVER})
#define K_TICKS(t) z_timeout_ticks((int64_t)(t))
#define K_USEC(us) z_timeout_ticks(k_us_to_ticks_ceil64((int64_t)(us)))
#define K_MSEC(ms) z_timeout_ticks(k_ms_to_ticks_ceil64((int64_t)(ms)))
#define K_SECONDS(s) K_MSEC((int64_t)(s) * 1000)
// Expires when the uptime reaches `t` ticks (at once when that has passed).
#define K_TIMEOUT_ABS_TICKS(t) (k_timeout_t{(int64_t)(t) * (int64_t)K_USEC_PER_TICK, Z_TIMEOUT_ABS_US})
#define K_TIMEOUT_EQ(a, b) ((a).value == (b).value && (a).kind == (b).kind)

// An absolute point in simulated time; `us` UINT64_MAX is forever.
struct k_timepoint_t {
    uint64_t us;
};
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
// The time-out that ends at the point: forever, no-wait once it has passed.
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
// <0, 0, >0 as a is earlier than, equal to or later than b.
int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b);
bool sys_timepoint_expired(k_timepoint_t timepoint);

int64_t k_uptime_ticks(void);   // whole 10 ms ticks since start
int64_t k_uptime_get(void);     // milliseconds since start
uint32_t k_uptime_get_32(void);
uint32_t k_cycle_get_32(void);  // the cycle counter runs at 1 MHz
uint64_t k_cycle_get_64(void);
#define CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC 1000000

// Spins for `usec` microseconds of simulated time, which advances by exactly
// that much; interrupts falling due meanwhile are taken (unless locked), and
// a thread they ready may run before the wait ends.
void k_busy_wait(uint32_t usec);

// ---------------------------------------------------------------- lists used by the objects

struct k_thread;

// Threads waiting on an object, highest priority first, FIFO within one.
struct _wait_q_t {
    struct k_thread *head;
};

// A pending expiry on the kernel's timer list.
struct _timeout {
    struct _timeout *next;
    uint64_t expiry_us;
    void (*fn)(struct _timeout *);
    bool linked;
};

// ---------------------------------------------------------------- threads

typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);
typedef struct k_thread *k_tid_t;

// The caller's stack argument of k_thread_create only sizes the thread: the
// platform runs every thread on a host stack of its own in the low memory
// region, several times the requested size since frames are 64-bit.
struct k_thread_stack_t {
    uint8_t bytes[1];
};
#define K_THREAD_STACK_DEFINE(sym, size) struct k_thread_stack_t sym[(size)]
#define K_THREAD_STACK_SIZEOF(sym) sizeof(sym)
#define K_KERNEL_STACK_DEFINE(sym, size) K_THREAD_STACK_DEFINE(sym, size)

#define K_PRIO_COOP(x) (-16 + (x))
#define K_PRIO_PREEMPT(x) (x)
#define K_LOWEST_APPLICATION_THREAD_PRIO 14
#define K_IDLE_PRIO 15
#define K_HIGHEST_THREAD_PRIO (-16)

struct k_thread_stack_info {
    uintptr_t start;  // lowest usable address
    size_t size;      // usable bytes above start
    size_t delta;     // bytes reserved at the top (always 0 here)
};

struct k_thread {
    struct z_thread_host *host;  // the host thread behind it (platform-private)
    struct k_thread *q_next;     // link in the ready queue or a wait queue
    struct _wait_q_t *pended_on;
    struct _timeout timeout;
    struct _wait_q_t join_queue;
    k_thread_entry_t entry;
    void *p1, *p2, *p3;
    int prio;
    uint8_t state;
    uint8_t irq_locked;     // interrupt lock state, saved with the thread
    uint16_t sched_locked;  // scheduler lock nesting
    int swap_retval;        // result handed to a thread when it wakes
    void *swap_data;        // per-wait data (destination, out-pointer, ...)
    uint32_t swap_arg;      // per-wait value (event mask, ...)
    struct k_thread_stack_info stack_info;
    char name[32];
    // Run on the thread itself as it gives up the CPU and again as it gets
    // it back (k_thread_switch_hook_set).
    void (*switch_hook)(void *ctx);
    void *switch_hook_ctx;
    // Device work that may run inside another thread's primitive turn
    // (k_thread_beside_turns_set).
    bool beside_turns;
};

// Starts `entry` on a new thread at `prio` after `delay` (K_NO_WAIT: now;
// K_FOREVER: only at k_thread_start).  The record must stay in place until
// the thread has been joined.  Returns the thread.
k_tid_t k_thread_create(struct k_thread *thread, struct k_thread_stack_t *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio,
                        uint32_t options, k_timeout_t delay);
void k_thread_start(k_tid_t thread);
// 0 once the thread has ended; -EBUSY (no wait), -EAGAIN (time-out),
// -EDEADLK (joining oneself).
int k_thread_join(struct k_thread *thread, k_timeout_t timeout);
k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
int k_thread_name_set(k_tid_t thread, const char *name);
const char *k_thread_name_get(k_tid_t thread);
// `hook(ctx)` runs on `thread` itself each time it gives up the CPU to
// another thread and each time it gets the CPU back, so that state the
// thread keeps in shared places can be put aside and back (null: none).
// It runs inside the switch and must not wait.
void k_thread_switch_hook_set(k_tid_t thread, void (*hook)(void *ctx), void *ctx);
// Marks `thread` as device work (a sound output's feeding of a native
// source, a device's transmitter) that may run inside another thread's
// primitive turn (nsi_take_host_input), as DMA and interrupts run on while a
// board's processor computes: it touches nothing such work holds.  A
// thread about to run what may not (a source's read code) clears its own
// mark with k_beside_turns_leave first.
void k_thread_beside_turns_set(k_tid_t thread, bool beside);
// The calling thread's work that follows may not run inside another
// thread's primitive turn: its mark is cleared and, when it runs inside
// such a turn now, it gives the CPU back and returns where that thread's
// work lets other threads run (between bytecodes, a wait).  No-op for a
// thread not marked.
void k_beside_turns_leave(void);
// Unused bytes at the bottom of the thread's stack (never written so far).
int k_thread_stack_space_get(const struct k_thread *thread, size_t *unused);

// Sleeps; returns 0 (the remaining ms when woken early, which never happens
// here).  k_msleep and k_usleep round up to whole ticks.
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
// Lets the other ready threads of the same priority run.
void k_yield(void);

// The host stack of the main thread (the application's entry runs on it);
// a build may set its own size.
#ifndef K_MAIN_STACK_SIZE
#ifdef BK_SANITIZE
#define K_MAIN_STACK_SIZE ((size_t)16 << 20)
#else
#define K_MAIN_STACK_SIZE ((size_t)4 << 20)
#endif
#endif

// ---------------------------------------------------------------- locks

// Interrupt lock: nested; the key tells the matching unlock whether it is
// the outermost.  Interrupts raised meanwhile are taken at that unlock.
unsigned int irq_lock(void);
void irq_unlock(unsigned int key);
bool k_is_in_isr(void);
// Scheduler lock: nested; no other thread preempts the caller until the
// outermost unlock (interrupts still run).
void k_sched_lock(void);
void k_sched_unlock(void);

// ---------------------------------------------------------------- semaphores

#define K_SEM_MAX_LIMIT UINT32_MAX
struct k_sem {
    struct _wait_q_t wait_q;
    uint32_t count;
    uint32_t limit;
};
#define Z_SEM_INITIALIZER(initial, lim) {{nullptr}, (initial), (lim)}
#define K_SEM_DEFINE(name, initial, lim) struct k_sem name = Z_SEM_INITIALIZER(initial, lim)

int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit);
// Usable from interrupts.  Wakes the first waiter, or counts up to the limit.
void k_sem_give(struct k_sem *sem);
// 0, -EBUSY (no wait and none available), -EAGAIN (time-out or reset).
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
// Count to 0; every waiter wakes with -EAGAIN.
void k_sem_reset(struct k_sem *sem);
unsigned int k_sem_count_get(struct k_sem *sem);

// ---------------------------------------------------------------- mutexes

// Recursive: the owner may lock again and must unlock as often.
struct k_mutex {
    struct _wait_q_t wait_q;
    struct k_thread *owner;
    uint32_t lock_count;
};
#define Z_MUTEX_INITIALIZER {{nullptr}, nullptr, 0}
#define K_MUTEX_DEFINE(name) struct k_mutex name = Z_MUTEX_INITIALIZER

int k_mutex_init(struct k_mutex *mutex);
// 0, -EBUSY (no wait), -EAGAIN (time-out).
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0, -EINVAL (not locked), -EPERM (locked by another thread).
int k_mutex_unlock(struct k_mutex *mutex);

// ---------------------------------------------------------------- events

struct k_event {
    struct _wait_q_t wait_q;
    uint32_t events;
};
#define Z_EVENT_INITIALIZER {{nullptr}, 0}
#define K_EVENT_DEFINE(name) struct k_event name = Z_EVENT_INITIALIZER

void k_event_init(struct k_event *event);
// Sets bits (any context); wakes the waiters they satisfy.  Returns the
// previous bits.
uint32_t k_event_post(struct k_event *event, uint32_t events);
uint32_t k_event_set(struct k_event *event, uint32_t events);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// Waits until any (or all) of `events` is set.  With `reset` every bit is
// cleared first, so a post before the call is lost.  Returns the matching
// bits, 0 on time-out.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---------------------------------------------------------------- message queues

struct k_msgq {
    struct _wait_q_t wait_q;  // readers when empty, writers when full
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t used_msgs;
    char *buffer_start;
    char *buffer_end;
    char *read_ptr;
    char *write_ptr;
};

// Queue of `max_msgs` messages of `msg_size` bytes over the caller's buffer.
void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0, -ENOMSG (full and no wait: the message is dropped), -EAGAIN (time-out).
// Interrupts must not wait.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
// 0, -ENOMSG (empty and no wait), -EAGAIN (time-out).
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
int k_msgq_peek(struct k_msgq *msgq, void *data);
// The `idx`-th message from the oldest, left in the queue; -ENOMSG when
// fewer are queued.
int k_msgq_peek_at(struct k_msgq *msgq, void *data, uint32_t idx);
// Drops every message; blocked writers wake with -ENOMSG.
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ---------------------------------------------------------------- memory slabs

struct k_mem_slab {
    struct _wait_q_t wait_q;
    char *buffer;
    char *free_list;
    size_t block_size;
    uint32_t num_blocks;
    uint32_t num_used;
};

// `num_blocks` blocks of `block_size` bytes over the caller's buffer; the
// block size must be a non-zero multiple of the pointer size.  0 or -EINVAL.
int k_mem_slab_init(struct k_mem_slab *slab, void *buffer, size_t block_size, uint32_t num_blocks);
// 0, -ENOMEM (none free and no wait), -EAGAIN (time-out).
int k_mem_slab_alloc(struct k_mem_slab *slab, void **mem, k_timeout_t timeout);
// Returns a block (any context); a waiting allocator gets it at once.
void k_mem_slab_free(struct k_mem_slab *slab, void *mem);
uint32_t k_mem_slab_num_used_get(struct k_mem_slab *slab);
uint32_t k_mem_slab_num_free_get(struct k_mem_slab *slab);

// ---------------------------------------------------------------- timers

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    struct _timeout timeout;
    k_timer_expiry_t expiry_fn;  // runs in interrupt context
    k_timer_stop_t stop_fn;
    uint64_t period_us;
    uint32_t status;  // expiries since the last status read
    void *user_data;
};

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// First expiry after `duration` (K_NO_WAIT or a past instant: 1 us later),
// then every `period` (K_NO_WAIT or K_FOREVER: once).  Starting a running
// timer restarts it.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
void k_timer_stop(struct k_timer *timer);
uint32_t k_timer_status_get(struct k_timer *timer);
bool k_timer_is_running(struct k_timer *timer);
void k_timer_user_data_set(struct k_timer *timer, void *user_data);
void *k_timer_user_data_get(const struct k_timer *timer);

// ---------------------------------------------------------------- work queue

struct k_work;
struct k_work_q;
typedef void (*k_work_handler_t)(struct k_work *work);

enum : uint32_t {
    K_WORK_RUNNING = 1u << 0,
    K_WORK_CANCELING = 1u << 1,
    K_WORK_QUEUED = 1u << 2,
    K_WORK_DELAYED = 1u << 3,
};

struct k_work {
    struct k_work *next;
    k_work_handler_t handler;
    struct k_work_q *queue;
    uint32_t flags;
};

struct k_work_delayable {
    struct k_work work;
    struct _timeout timeout;
    struct k_work_q *queue;
};

// A queue of work items run in order by its own thread.
struct k_work_q {
    struct k_thread thread;
    struct k_work *head;
    struct k_work *tail;
    struct _wait_q_t notifyq;
};

// The system work queue: its thread runs at priority -1 (cooperative).
extern struct k_work_q k_sys_work_q;

void k_work_init(struct k_work *work, k_work_handler_t handler);
// 1 when queued now, 0 when it was queued already.
int k_work_submit(struct k_work *work);
bool k_work_is_pending(const struct k_work *work);

void k_work_init_delayable(struct k_work_delayable *dwork, k_work_handler_t handler);
struct k_work_delayable *k_work_delayable_from_work(struct k_work *work);
// Queues the item after `delay` on the system queue.  An item already
// scheduled or queued keeps its earlier deadline: 0; otherwise 1.
int k_work_schedule(struct k_work_delayable *dwork, k_timeout_t delay);
// Like k_work_schedule but replaces any deadline it had.
int k_work_reschedule(struct k_work_delayable *dwork, k_timeout_t delay);
// Cancels a pending deadline or queued run; answers the busy flags left
// (K_WORK_RUNNING when its handler is running now).
int k_work_cancel_delayable(struct k_work_delayable *dwork);
bool k_work_delayable_is_pending(const struct k_work_delayable *dwork);

// ---------------------------------------------------------------- calls named as the kernel's own

inline void z_impl_k_busy_wait(uint32_t usec) {
    k_busy_wait(usec);
}
inline void z_impl_k_sem_give(struct k_sem *sem) {
    k_sem_give(sem);
}

// ---------------------------------------------------------------- console

// The kernel's console print: standard output, or standard error when the
// console UART uses standard output.
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list args);

#define CONTAINER_OF(ptr, type, field) ((type *)(((char *)(ptr)) - offsetof(type, field)))
