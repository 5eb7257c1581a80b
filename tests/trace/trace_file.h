// Helpers of the trace tests: reading back the board's trace file packet by
// packet, and writing input traces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "genhdr/perfetto.pb.h"

void trace_file_set_path(const char *path);
// The private temporary directory of this test process.
const char *trace_test_dir(void);

// The trace file's bytes from `from` on.
std::vector<uint8_t> trace_file_bytes(size_t from = 0);
size_t trace_file_size(void);

// The packets of the records from byte `from` on; a framing or decoding
// error is a test failure.
std::vector<perfetto_protos_TracePacket> trace_packets(size_t from = 0);

// One event of an input trace: a counter value or, with `instant`, an
// instant, on the track of that name.
struct input_event {
    const char *track;
    uint64_t ts_ns;
    int64_t value;
    bool instant;
};
// A trace that declares each named track once (in order of first use, uuids
// from 100) and then holds the events in the order given.
std::vector<uint8_t> input_trace_bytes(const std::vector<input_event> &events);
// Writes the bytes into the temporary directory; the file's path.
std::string write_temp_file(const char *name, const std::vector<uint8_t> &bytes);
