// The input-trace reader: a Perfetto trace named by -input-trace=FILE, read
// once into memory, answering by track name what level a counter track
// holds at a time and when its next counter or instant event comes.  The
// GPIO and ADC replay and the display capture ask it.
//
// Tracks are found by the names their descriptors give (first declaration
// of a uuid wins); events count only on tracks declared earlier in the file.
// Times are nanoseconds of simulated time.  The first query fixes an offset
// once: when the trace's earliest event is earlier than that query's time,
// the trace is shifted so that its earliest event falls there; otherwise
// trace times are simulated times.
#pragma once
#include <cstddef>
#include <cstdint>

// Names the trace file; a new name drops any trace loaded before.
void nsi_perfetto_trace_set_path(const char *path);
// Loads the trace on first use; true when it is loaded.  A file that cannot
// be read or parsed is reported once on the host console and counts as no
// trace.
bool nsi_perfetto_trace_enabled(void);
// Replaces the trace by one parsed from memory; false (and no trace) when
// the bytes are not a trace.
bool nsi_perfetto_trace_load_buffer(const uint8_t *data, size_t size);

// The latest integer counter value at or before `timestamp_ns`.
bool nsi_perfetto_trace_get_counter_int(const char *track_name, uint64_t timestamp_ns, int64_t *value);
// The time of the first counter (integer or floating) or instant event
// strictly after `timestamp_ns`.
bool nsi_perfetto_trace_get_next_counter_time(const char *track_name, uint64_t timestamp_ns,
                                              uint64_t *next_timestamp_ns);
bool nsi_perfetto_trace_get_next_instant_time(const char *track_name, uint64_t timestamp_ns,
                                              uint64_t *next_timestamp_ns);
