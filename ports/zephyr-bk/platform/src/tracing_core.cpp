// The tracing core: the trace file behind tracing_format_raw_data, and the
// kernel's trace hooks, no-operations until a tracer defines them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/drivers/gpio.h"
#include "platform/host_file.h"
#include "platform/tracing.h"
#include "platform/src/kernel_private.h"

namespace {

char *trace_file;
bool enabled;
int trace_fd = -1;

void close_trace(void) {
    if (trace_fd >= 0) {
        fsync(trace_fd);
        close(trace_fd);
        trace_fd = -1;
    }
}

const nsi_option tracing_options[] = {
    {"trace-file", "file_name", NSI_OPT_STRING, &trace_file, nullptr, "File name for tracing output.", false},
};

const nsi_file_option tracing_files[] = {
    {"trace-file", NSI_FILE_OUTPUT, &trace_file, nullptr, false},
};

void tracing_register_options(void) {
    nsi_add_options(tracing_options);
    nsi_add_file_options(tracing_files);
}

NSI_TASK(tracing_register_options, NSI_PRE_BOOT_1);
NSI_TASK_NAMED(close_trace, NSI_ON_EXIT, "the exit step closing the trace");

} // namespace

// Tracing runs only when a trace file is named: a run without one writes no
// file and its tracers cost one test each.
void z_tracing_enable(void) {
    enabled = trace_file != nullptr && trace_file[0] != '\0';
}

bool is_tracing_enabled(void) {
    return enabled;
}

void tracing_format_raw_data(const uint8_t *data, uint32_t length) {
    if (!enabled) {
        return;
    }
    unsigned int key = irq_lock();
    const char *path = trace_file;
    if (trace_fd < 0) {
        trace_fd = nsi_open_host_file("trace-file", path, NSI_FILE_WRITE, false);
        if (trace_fd < 0) {
            // Told once (a FIFO nobody reads, a folder): the run goes on untraced.
            enabled = false;
            irq_unlock(key);
            return;
        }
    }
    if (!nsi_write_host_file(trace_fd, data, length)) {
        // A full disk, a reader gone, or a FIFO left unread at the board's end.
        nsi_print_warning("-trace-file=%s: cannot write to it; tracing stops\n", path);
        enabled = false;
    }
    irq_unlock(key);
}

#define Z_WEAK __attribute__((weak))
Z_WEAK void sys_trace_k_thread_create(k_thread *, size_t, int) {}
Z_WEAK void sys_trace_k_thread_name_set(k_thread *, int) {}
Z_WEAK void sys_trace_k_thread_switched_in(void) {}
Z_WEAK void sys_trace_k_thread_switched_out(void) {}
Z_WEAK void sys_trace_isr_enter(void) {}
Z_WEAK void sys_trace_isr_exit(void) {}
Z_WEAK void sys_trace_idle(void) {}
Z_WEAK void sys_trace_k_sem_init(k_sem *, int) {}
Z_WEAK void sys_trace_k_sem_give_enter(k_sem *) {}
Z_WEAK void sys_trace_k_sem_give_exit(k_sem *) {}
Z_WEAK void sys_trace_k_sem_take_enter(k_sem *, k_timeout_t) {}
Z_WEAK void sys_trace_k_sem_take_blocking(k_sem *, k_timeout_t) {}
Z_WEAK void sys_trace_k_sem_take_exit(k_sem *, k_timeout_t, int) {}
Z_WEAK void sys_trace_k_mutex_init(k_mutex *, int) {}
Z_WEAK void sys_trace_k_mutex_lock_enter(k_mutex *, k_timeout_t) {}
Z_WEAK void sys_trace_k_mutex_lock_blocking(k_mutex *, k_timeout_t) {}
Z_WEAK void sys_trace_k_mutex_lock_exit(k_mutex *, k_timeout_t, int) {}
Z_WEAK void sys_trace_k_mutex_unlock_enter(k_mutex *) {}
Z_WEAK void sys_trace_k_mutex_unlock_exit(k_mutex *, int) {}
Z_WEAK void perfetto_trace_gpio_port_set_bits_raw_enter(const struct device *, gpio_port_pins_t) {}
Z_WEAK void perfetto_trace_gpio_port_set_bits_raw_exit(const struct device *, int) {}
Z_WEAK void perfetto_trace_gpio_port_clear_bits_raw_enter(const struct device *, gpio_port_pins_t) {}
Z_WEAK void perfetto_trace_gpio_port_clear_bits_raw_exit(const struct device *, int) {}
Z_WEAK void perfetto_trace_gpio_port_get_raw_enter(const struct device *, gpio_port_value_t *) {}
Z_WEAK void perfetto_trace_gpio_port_get_raw_exit(const struct device *, int) {}
Z_WEAK bool perfetto_get_uart_track_uuids(const struct device *, uint64_t *, uint64_t *, uint64_t *) {
    return false;
}
Z_WEAK void perfetto_emit_slice_with_duration(uint64_t, const uint8_t *, size_t, uint64_t, uint64_t) {}
