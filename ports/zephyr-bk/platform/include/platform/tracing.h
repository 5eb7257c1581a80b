// The kernel's tracing: the tracing core that stores trace bytes in the
// trace file, and the hooks the kernel calls at its trace points.
//
// The core writes to the file named by the option -trace-file=FILE, opened
// (and truncated) at the first write, each chunk written and flushed at once
// with interrupts locked.  Tracing is enabled from the APPLICATION init level
// on, and only when a trace file is named.
//
// The hooks below (and the GPIO hooks of platform/drivers/gpio.h) are weak
// no-operations; a tracer defines them.  They run on the simulated CPU, in
// thread or interrupt context, and may call the kernel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"

bool is_tracing_enabled(void);
// Appends bytes to the trace file (dropped while tracing is disabled).
void tracing_format_raw_data(const uint8_t *data, uint32_t length);

void sys_trace_k_thread_create(struct k_thread *new_thread, size_t stack_size, int prio);
void sys_trace_k_thread_name_set(struct k_thread *thread, int ret);
void sys_trace_k_thread_switched_in(void);
void sys_trace_k_thread_switched_out(void);
void sys_trace_isr_enter(void);
void sys_trace_isr_exit(void);
void sys_trace_idle(void);
void sys_trace_k_sem_init(struct k_sem *sem, int ret);
void sys_trace_k_sem_give_enter(struct k_sem *sem);
void sys_trace_k_sem_give_exit(struct k_sem *sem);
void sys_trace_k_sem_take_enter(struct k_sem *sem, k_timeout_t timeout);
void sys_trace_k_sem_take_blocking(struct k_sem *sem, k_timeout_t timeout);
void sys_trace_k_sem_take_exit(struct k_sem *sem, k_timeout_t timeout, int ret);
void sys_trace_k_mutex_init(struct k_mutex *mutex, int ret);
void sys_trace_k_mutex_lock_enter(struct k_mutex *mutex, k_timeout_t timeout);
void sys_trace_k_mutex_lock_blocking(struct k_mutex *mutex, k_timeout_t timeout);
void sys_trace_k_mutex_lock_exit(struct k_mutex *mutex, k_timeout_t timeout, int ret);
void sys_trace_k_mutex_unlock_enter(struct k_mutex *mutex);
void sys_trace_k_mutex_unlock_exit(struct k_mutex *mutex, int ret);

// The trace writer's UART tracks and slices, called by the pseudo-terminal
// UARTs: the TX and RX track uuids of a UART (false for another device), and
// a slice named by literal bytes with explicit start and duration.
struct device;
bool perfetto_get_uart_track_uuids(const struct device *dev, uint64_t *device_uuid, uint64_t *tx_uuid,
                                   uint64_t *rx_uuid);
void perfetto_emit_slice_with_duration(uint64_t track_uuid, const uint8_t *name_buf, size_t name_len,
                                       uint64_t start_ns, uint64_t duration_ns);
