// The trace writer: the only way anything writes to the board's trace.
//
// The trace file is a Perfetto `Trace`: one framed `TracePacket` per record,
// each built on the stack and encoded into one 256-byte buffer.  Writing
// starts lazily: until the platform's tracing core enables tracing (only
// when a trace file is named) every emission is dropped, and the first
// emission afterwards writes the track tree (perfetto_start).  Counters are
// the exception: their writers call perfetto_start themselves and emit only
// when it answers true.
//
// Everything runs on the simulated CPU (threads, interrupts, hardware
// events), one context at a time; a packet is written with interrupts
// locked, so its two chunks are never split.  Uuids, iids and timestamps are
// 64-bit; track uuids come from perfetto_tracks.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/device.h"
#include "platform/kernel.h"
#include "zephyr/subsys/tracing/perfetto/perfetto_tracks.h"

enum perfetto_counter_unit_t : uint8_t {
    PERFETTO_COUNTER_UNIT_UNSPECIFIED = 0,
    PERFETTO_COUNTER_UNIT_TIME_NS = 1,
    PERFETTO_COUNTER_UNIT_COUNT = 2,
    PERFETTO_COUNTER_UNIT_BYTES = 3,
};

#define CONFIG_PERFETTO_TRUSTED_SEQUENCE_ID 1
#define CONFIG_PERFETTO_MAX_INTERNED_STRINGS 64
#define CONFIG_PERFETTO_MAX_TRACKED_THREADS 32
#define PERFETTO_PACKET_MAX 256

// ---------------------------------------------------------------- the writer (perfetto_encoder.cpp)

// Once: empty intern and thread tables, the stream not started, and the
// categories "kernel", "thread", "isr", "sync", "gpio" as iids 1 to 5.
void perfetto_encoder_init(void);
// The iid of a name, interned on first use; 0 for a null or empty name and
// when the 64-entry table is full.
uint64_t perfetto_intern_event_name(const char *name);
uint64_t perfetto_intern_category(const char *name);

// Simulated time in nanoseconds.
uint64_t perfetto_get_timestamp_ns(void);
uint64_t perfetto_get_process_uuid(void);
uint64_t perfetto_get_isr_uuid(void);
uint64_t perfetto_get_trace_uuid(void);
uint64_t perfetto_get_thread_uuid(const struct k_thread *thread);

// True once the stream runs; the first call after tracing is enabled writes
// the process descriptor and the track tree.
bool perfetto_start(void);

void perfetto_emit_process_descriptor(void);
// `parent_uuid` 0: none; a null or empty name: none.
void perfetto_emit_track_descriptor(uint64_t track_uuid, uint64_t parent_uuid, const char *name);
// A counter track (parent written even when 0; unit only when not 0).
void perfetto_emit_counter_track_descriptor(uint64_t track_uuid, uint64_t parent_uuid, const char *name,
                                            perfetto_counter_unit_t unit);
// A thread's track, named `name` or "thread_%p"; marks the thread written.
void perfetto_emit_thread_descriptor(const struct k_thread *thread, const char *name);
bool perfetto_thread_descriptor_emitted(const struct k_thread *thread);
void perfetto_mark_thread_descriptor_emitted(const struct k_thread *thread);
void perfetto_emit_isr_track_descriptor(void);

// Slices and instants on a track; iids 0 mean none.  Each event is preceded
// by a packet of the interned strings it uses.
void perfetto_emit_slice_begin(uint64_t track_uuid, uint64_t name_iid, uint64_t category_iid);
void perfetto_emit_slice_end(uint64_t track_uuid);
void perfetto_emit_instant(uint64_t track_uuid, uint64_t name_iid, uint64_t category_iid);
// A slice named by literal bytes (the first 255, up to a zero byte), begun
// and ended at explicit times.  A packet too big for the buffer is dropped.
void perfetto_emit_slice_with_duration(uint64_t track_uuid, const uint8_t *name_buf, size_t name_len,
                                       uint64_t start_ns, uint64_t duration_ns);
// One counter sample, now or at a given time.  These do not start the
// stream: call perfetto_start first.
void perfetto_emit_counter(uint64_t track_uuid, int64_t value);
void perfetto_emit_counter_at(uint64_t track_uuid, int64_t value, uint64_t timestamp_ns);

// ---------------------------------------------------------------- kernel hooks and tracks (perfetto_top.cpp)

// Post-kernel start-up: the writer and the kernel's interned strings.
int perfetto_init(void);

// For one of the two pseudo-terminal UARTs: its group, TX and RX track
// uuids through each non-null pointer, and true; false for another device.
bool perfetto_get_uart_track_uuids(const struct device *dev, uint64_t *device_uuid, uint64_t *tx_uuid,
                                   uint64_t *rx_uuid);

// ---------------------------------------------------------------- device tracks (perfetto_gpio/i2s/dac.cpp)

// Declare each module's tracks once, from the start sequence.
void perfetto_gpio_init_tracks(void);
void perfetto_i2s_init_tracks(void);
void perfetto_dac_init_tracks(void);

// A block of interleaved frames of the I2S device "i2s_sdl": two counter
// samples (left, right) per frame, `base_timestamp_ns` being the first
// frame's time.
void perfetto_i2s_emit_samples(const struct device *dev, const void *buffer, size_t size, uint8_t word_size,
                               uint8_t channels, uint32_t sample_rate, uint64_t base_timestamp_ns);
// A write of `value` millivolts to channel 0..7 of the DAC "dac".
void perfetto_dac_emit_write(const struct device *dev, uint8_t channel, int64_t value);
