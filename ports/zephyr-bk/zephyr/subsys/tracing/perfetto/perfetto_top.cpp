// The kernel's trace hooks: thread tracks with "Running" slices, the ISR
// track, "Idle" instants on the process track, and semaphore and mutex
// slices on the calling thread's track.  Also the UART track lookup.
//
// Slices are not paired by kind: an exit hook ends the most recent open
// slice of the thread's track, so a thread that blocks inside sem_take has
// that slice ended by its switch-out.
#include <cstring>

#include "platform/device.h"
#include "platform/tracing.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"

namespace {

// Turns kernel callbacks into trace events: slices on the current thread's track or the ISR track,
// and instants for idle. perfetto_init interns the names and categories, then sets this flag, and
// the event hooks emit nothing before that. The switch-in and ISR entry hooks also call
// perfetto_start and give up when it returns false, while the other hooks test only the flag.
bool perfetto_initialized;
// Set once the ISR track has been described, which is put off until the first interrupt that gets
// past perfetto_start.
bool isr_track_emitted;

// Ids handed out by the interning calls in perfetto_init; they hold nothing usable until it has
// run.
uint64_t cat_kernel_iid, cat_thread_iid, cat_isr_iid, cat_sync_iid;
uint64_t ev_thread_running_iid, ev_isr_iid, ev_idle_iid, ev_sem_take_iid, ev_sem_give_iid, ev_mutex_lock_iid,
    ev_mutex_unlock_iid;

// The index is the port number given to perfetto_uart_uuid, so reordering the names would swap the
// ports' tracks.
const char *const uart_names[PERFETTO_UART_COUNT] = {"uart", "uart_1"};

// The kernel's name of the thread, none when it is empty.
const char *get_thread_name(const k_thread *thread) {
    const char *name = k_thread_name_get(const_cast<k_thread *>(thread));
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

// Called at creation and again at each switch-in, so a thread created before tracing was
// initialized still gets its descriptor before its first "Running" slice.
void ensure_thread_descriptor(const k_thread *thread) {
    if (!perfetto_thread_descriptor_emitted(thread)) {
        perfetto_emit_thread_descriptor(thread, get_thread_name(thread));
    }
}

// The slice goes to whichever thread is current at the time of the call; the semaphore or mutex
// itself is not recorded.
void begin_on_current(uint64_t name_iid, uint64_t category_iid) {
    k_thread *thread = k_current_get();
    if (perfetto_initialized && thread != nullptr) {
        perfetto_emit_slice_begin(perfetto_get_thread_uuid(thread), name_iid, category_iid);
    }
}

// Takes no name because an end event closes whatever slice is innermost on the track. Each call
// therefore needs an earlier begin on the same thread.
void end_on_current(void) {
    k_thread *thread = k_current_get();
    if (perfetto_initialized && thread != nullptr) {
        perfetto_emit_slice_end(perfetto_get_thread_uuid(thread));
    }
}

} // namespace

int perfetto_init(void) {
    // The encoder is set up before anything is interned, and the flag is raised only after every
    // id is filled in, so no hook can use an unset id.
    perfetto_encoder_init();
    cat_kernel_iid = perfetto_intern_category("kernel");
    cat_thread_iid = perfetto_intern_category("thread");
    cat_isr_iid = perfetto_intern_category("isr");
    cat_sync_iid = perfetto_intern_category("sync");
    ev_thread_running_iid = perfetto_intern_event_name("Running");
    ev_isr_iid = perfetto_intern_event_name("ISR");
    ev_idle_iid = perfetto_intern_event_name("Idle");
    ev_sem_take_iid = perfetto_intern_event_name("sem_take");
    ev_sem_give_iid = perfetto_intern_event_name("sem_give");
    ev_mutex_lock_iid = perfetto_intern_event_name("mutex_lock");
    ev_mutex_unlock_iid = perfetto_intern_event_name("mutex_unlock");
    perfetto_initialized = true;
    return 0;
}
SYS_INIT(perfetto_init, INIT_POST_KERNEL, 0);

// Finds a UART's track uuids by device name. Each output pointer may be null, and on false none of
// them is written. For "uart_1", port 1, the base is 8300 + 4 = 8304, so TX is 8305 and RX 8306.
bool perfetto_get_uart_track_uuids(const struct device *dev, uint64_t *device_uuid, uint64_t *tx_uuid,
                                   uint64_t *rx_uuid) {
    for (unsigned port = 0; port < PERFETTO_UART_COUNT; port++) {
        // A null device matches no port and so ends in the false return.
        if (dev != nullptr && strcmp(dev->name, uart_names[port]) == 0) {
            uint64_t base = perfetto_uart_uuid(port);
            if (device_uuid != nullptr) {
                *device_uuid = base;
            }
            if (tx_uuid != nullptr) {
                *tx_uuid = base + 1;
            }
            if (rx_uuid != nullptr) {
                *rx_uuid = base + 2;
            }
            return true;
        }
    }
    return false;
}

void sys_trace_k_thread_create(k_thread *new_thread, size_t stack_size, int prio) {
    if (perfetto_initialized) {
        ensure_thread_descriptor(new_thread);
    }
}

void sys_trace_k_thread_name_set(k_thread *thread, int ret) {
    if (perfetto_initialized && thread != nullptr) {
        // Skips the check for an earlier descriptor on purpose: the thread usually has one
        // already, and the new name must still reach the trace.
        perfetto_emit_thread_descriptor(thread, get_thread_name(thread));
    }
}

void sys_trace_k_thread_switched_in(void) {
    k_thread *thread = k_current_get();
    // perfetto_start comes last in the condition, so it is called only after initialization and
    // with a current thread.
    if (perfetto_initialized && thread != nullptr && perfetto_start()) {
        ensure_thread_descriptor(thread);
        perfetto_emit_slice_begin(perfetto_get_thread_uuid(thread), ev_thread_running_iid, cat_thread_iid);
    }
}

void sys_trace_k_thread_switched_out(void) {
    // Relies on the kernel calling this hook while the outgoing thread is still current; otherwise
    // the slice of the wrong thread would be closed.
    end_on_current();
}

void sys_trace_isr_enter(void) {
    if (!perfetto_initialized || !perfetto_start()) {
        return;
    }
    // Checked after perfetto_start has succeeded, so the flag is not used up by an interrupt that
    // emits nothing.
    if (!isr_track_emitted) {
        perfetto_emit_isr_track_descriptor();
        isr_track_emitted = true;
    }
    perfetto_emit_slice_begin(PERFETTO_UUID_ISR, ev_isr_iid, cat_isr_iid);
}

void sys_trace_isr_exit(void) {
    if (perfetto_initialized) {
        perfetto_emit_slice_end(PERFETTO_UUID_ISR);
    }
}

void sys_trace_idle(void) {
    if (perfetto_initialized) {
        // An instant has no duration, so idle needs no matching end hook.
        perfetto_emit_instant(PERFETTO_UUID_PROCESS, ev_idle_iid, cat_kernel_iid);
    }
}

void sys_trace_k_sem_init(k_sem *sem, int ret) {}

void sys_trace_k_sem_give_enter(k_sem *sem) {
    begin_on_current(ev_sem_give_iid, cat_sync_iid);
}

void sys_trace_k_sem_give_exit(k_sem *sem) {
    end_on_current();
}

void sys_trace_k_sem_take_enter(k_sem *sem, k_timeout_t timeout) {
    begin_on_current(ev_sem_take_iid, cat_sync_iid);
}

// Emits nothing of its own; a wait shows up through the thread's switch-out and switch-in.
void sys_trace_k_sem_take_blocking(k_sem *sem, k_timeout_t timeout) {}

void sys_trace_k_sem_take_exit(k_sem *sem, k_timeout_t timeout, int ret) {
    end_on_current();
}

void sys_trace_k_mutex_init(k_mutex *mutex, int ret) {}

void sys_trace_k_mutex_lock_enter(k_mutex *mutex, k_timeout_t timeout) {
    begin_on_current(ev_mutex_lock_iid, cat_sync_iid);
}

void sys_trace_k_mutex_lock_blocking(k_mutex *mutex, k_timeout_t timeout) {}

void sys_trace_k_mutex_lock_exit(k_mutex *mutex, k_timeout_t timeout, int ret) {
    // The result is not looked at, so a lock that timed out ends its slice just like one that
    // succeeded.
    end_on_current();
}

void sys_trace_k_mutex_unlock_enter(k_mutex *mutex) {
    begin_on_current(ev_mutex_unlock_iid, cat_sync_iid);
}

void sys_trace_k_mutex_unlock_exit(k_mutex *mutex, int ret) {
    end_on_current();
}
