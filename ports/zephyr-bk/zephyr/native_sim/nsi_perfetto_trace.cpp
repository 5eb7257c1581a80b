// The input-trace reader (see nsi_perfetto_trace.h) and its -input-trace
// option.  Runs on the host side of the simulator: in hardware events and
// in the device models' calls, never concurrently.
#include "zephyr/native_sim/nsi_perfetto_trace.h"

#include <pb_decode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "genhdr/perfetto.pb.h"
#include "platform/host_file.h"
#include "platform/nsi.h"

namespace {

// Being the largest value, it serves as "no time yet": any real time wins in std::min and in the
// comparison of next events.
constexpr uint64_t kNone = UINT64_MAX;
constexpr uint32_t kTracePacketTag = 1;  // Trace.packet

struct event_int {
    uint64_t ts_ns;
    int64_t value;
};
struct event_double {
    uint64_t ts_ns;
    double value;
};
struct event_instant {
    uint64_t ts_ns;
};

// One declared track. Events are appended in file order while the trace is parsed and sorted only
// afterwards, in nsi_perfetto_trace_load_buffer; the binary searches below rely on that sorting.
struct nsi_perfetto_track {
    uint64_t uuid;
    std::string name;
    std::vector<event_int> int_events;
    std::vector<event_double> double_events;
    std::vector<event_instant> instant_events;
};

// The trace is read whole before the board goes on, so its size is bounded:
// a larger file (a sparse one of many GiB) is refused at once, not read.
constexpr size_t kMaxTraceBytes = (size_t)64 << 20;

std::string trace_path;
bool trace_loaded;
// Set before the first read, so a file that failed is neither read nor reported again by each
// later query; only a new path clears it.
bool load_attempted;
std::vector<nsi_perfetto_track> tracks;
// The earliest time among stored events, or kNone when none was stored. It is the point that
// adjust_trace_timestamp may align with the first query.
uint64_t trace_min_timestamp = kNone;
bool trace_offset_initialized;
// Subtracted from query times on the way in and added to event times on the way out; 0 means the
// trace is not shifted.
uint64_t trace_time_offset;

// Forgets the offset together with the tracks, so the next trace is aligned by its own first
// query. load_attempted is left alone: clearing it here would make a failed load repeat.
void clear_trace(void) {
    tracks.clear();
    trace_loaded = false;
    trace_min_timestamp = kNone;
    trace_offset_initialized = false;
    trace_time_offset = 0;
}

// The pointer leads into `tracks`, so the next push_back may invalidate it; use it before another
// descriptor is parsed.
nsi_perfetto_track *track_by_uuid(uint64_t uuid) {
    for (nsi_perfetto_track &track : tracks) {
        if (track.uuid == uuid) {
            return &track;
        }
    }
    return nullptr;
}

// When two uuids share a name, the one declared first answers, and the events of the other cannot
// be reached by name.
const nsi_perfetto_track *track_by_name(const char *name) {
    for (const nsi_perfetto_track &track : tracks) {
        if (track.name == name) {
            return &track;
        }
    }
    return nullptr;
}

// The decoded event type as stored: a file may hold numbers the enumeration
// lacks, which must not be read as the enumeration.
int32_t event_type(const perfetto_protos_TrackEvent &event) {
    int32_t type;
    static_assert(sizeof(event.type) == sizeof(type));
    memcpy(&type, &event.type, sizeof(type));
    return type;
}

void parse_packet(const perfetto_protos_TracePacket &packet) {
    if (packet.which_data == perfetto_protos_TracePacket_track_descriptor_tag) {
        const perfetto_protos_TrackDescriptor &desc = packet.data.track_descriptor;
        // A repeated uuid must not add a second entry or replace the first, which may already hold
        // events.
        if (desc.has_uuid && desc.has_name && track_by_uuid(desc.uuid) == nullptr) {
            tracks.push_back(nsi_perfetto_track{desc.uuid, desc.name, {}, {}, {}});
        }
        return;
    }
    if (packet.which_data != perfetto_protos_TracePacket_track_event_tag) {
        return;
    }
    const perfetto_protos_TrackEvent &event = packet.data.track_event;
    nsi_perfetto_track *track = event.has_track_uuid && event.has_type ? track_by_uuid(event.track_uuid) : nullptr;
    if (track == nullptr) {
        return;
    }
    // An event without a timestamp counts as time 0, which also pulls the trace's earliest time
    // down to 0.
    uint64_t ts = packet.has_timestamp ? packet.timestamp : 0;
    int32_t type = event_type(event);
    if (type == perfetto_protos_TrackEvent_Type_TYPE_INSTANT) {
        track->instant_events.push_back({ts});
    } else if (type == perfetto_protos_TrackEvent_Type_TYPE_COUNTER &&
               event.which_counter_value_field == perfetto_protos_TrackEvent_counter_value_tag) {
        track->int_events.push_back({ts, event.counter_value_field.counter_value});
    } else if (type == perfetto_protos_TrackEvent_Type_TYPE_COUNTER &&
               event.which_counter_value_field == perfetto_protos_TrackEvent_double_counter_value_tag) {
        track->double_events.push_back({ts, event.counter_value_field.double_counter_value});
    } else {
        // Other kinds, such as slices, return before the minimum is updated, so an event that was
        // not stored cannot decide how the trace is shifted.
        return;
    }
    trace_min_timestamp = std::min(trace_min_timestamp, ts);
}

// Decodes a `Trace`: packets that do not fit the schema's capacities are
// skipped; a framing error fails the whole load.
bool parse_trace(const uint8_t *data, size_t size) {
    pb_istream_t stream = pb_istream_from_buffer(data, size);
    while (stream.bytes_left > 0) {
        pb_wire_type_t wire_type;
        uint32_t tag;
        bool eof;
        // `eof` tells the ordinary end of the input from a broken tag; only the latter fails the
        // load.
        if (!pb_decode_tag(&stream, &wire_type, &tag, &eof)) {
            return eof;
        }
        if (tag != kTracePacketTag || wire_type != PB_WT_STRING) {
            if (!pb_skip_field(&stream, wire_type)) {
                return false;
            }
            continue;
        }
        pb_istream_t sub;
        if (!pb_make_string_substream(&stream, &sub)) {
            return false;
        }
        // Large: kept off the stack of whichever thread holds the CPU.
        static perfetto_protos_TracePacket packet;
        // The static object still holds the previous packet, so it is reset before each decode.
        packet = perfetto_protos_TracePacket_init_zero;
        if (pb_decode(&sub, perfetto_protos_TracePacket_fields, &packet)) {
            parse_packet(packet);
        }
        // Closing also consumes whatever a failed decode left unread, so the outer stream stands
        // at the next packet either way.
        if (!pb_close_string_substream(&stream, &sub)) {
            return false;
        }
    }
    return true;
}

template <typename T>
void sort_by_time(std::vector<T> &events) {
    // The sort is stable so that events with equal times keep their file order;
    // nsi_perfetto_trace_get_counter_int then answers with the one written last.
    std::stable_sort(events.begin(), events.end(), [](const T &a, const T &b) { return a.ts_ns < b.ts_ns; });
}

// Does nothing once a trace is present, including one given through
// nsi_perfetto_trace_load_buffer, so the path's file does not replace it.
void ensure_loaded(void) {
    if (trace_loaded || load_attempted || trace_path.empty()) {
        return;
    }
    load_attempted = true;
    std::vector<uint8_t> bytes;
    // A file that cannot be read is named in a warning; no inputs are replayed.
    if (nsi_read_host_file("input-trace", trace_path.c_str(), false, &bytes, kMaxTraceBytes) &&
        !nsi_perfetto_trace_load_buffer(bytes.data(), bytes.size())) {
        nsi_print_warning("input trace %s: not a Perfetto trace; no inputs are replayed\n", trace_path.c_str());
    }
}

// Maps simulated time to trace time. With the earliest event at 5000 and a first query at 8000,
// the offset becomes 3000: the query maps to 5000, and an event at 6000 is reported as 9000. With
// the earliest event at 9000 instead, the offset is 0 and times pass unchanged.
uint64_t adjust_trace_timestamp(uint64_t t) {
    if (!trace_offset_initialized) {
        trace_offset_initialized = true;
        trace_time_offset = trace_min_timestamp != kNone && trace_min_timestamp < t ? t - trace_min_timestamp : 0;
    }
    // A time below the offset is passed as it is, because the unsigned subtraction would wrap.
    return trace_time_offset != 0 && t >= trace_time_offset ? t - trace_time_offset : t;
}

// The index of the first event later than `t`.
template <typename T>
size_t first_after(const std::vector<T> &events, uint64_t t) {
    // For times 10, 20, 20, 30 and `t` = 20 this gives 3: index 3 is the next event and index 2
    // the current one. The result is 0 before the first event and events.size() when none is left.
    return std::upper_bound(events.begin(), events.end(), t, [](uint64_t v, const T &e) { return v < e.ts_ns; }) -
           events.begin();
}

template <typename T>
bool find_next(const std::vector<T> &events, uint64_t t, uint64_t *next) {
    size_t i = first_after(events, t);
    if (i == events.size()) {
        return false;
    }
    *next = events[i].ts_ns;
    return true;
}

// The track for a query, with the query time mapped into the trace.
const nsi_perfetto_track *query(const char *track_name, uint64_t *timestamp_ns) {
    // Overwrites the caller's time with trace time, so a caller that returns an event time must
    // add trace_time_offset back. The offset is fixed before the name is looked up, so even a
    // query for an unknown track fixes it.
    ensure_loaded();
    if (!trace_loaded || track_name == nullptr) {
        return nullptr;
    }
    *timestamp_ns = adjust_trace_timestamp(*timestamp_ns);
    return track_by_name(track_name);
}

char *input_trace_path;

// Only records the path; the file is read when the first query or nsi_perfetto_trace_enabled needs
// it.
void cmd_input_trace(char *argv, int offset) {
    nsi_perfetto_trace_set_path(argv + offset);
}

const nsi_option input_trace_options[] = {
    {"input-trace", "file", NSI_OPT_STRING, &input_trace_path, cmd_input_trace, "Perfetto trace file to replay input values.",
     false},
};

const nsi_file_option input_trace_files[] = {
    {"input-trace", NSI_FILE_INPUT, &input_trace_path, nullptr, false},
};

void register_input_trace_args(void) {
    nsi_add_options(input_trace_options);
    nsi_add_file_options(input_trace_files);
}
NSI_TASK(register_input_trace_args, NSI_PRE_BOOT_1);

} // namespace

void nsi_perfetto_trace_set_path(const char *path) {
    trace_path = path != nullptr ? path : "";
    // Permits one new read, even when the same path is set again.
    load_attempted = false;
    clear_trace();
}

bool nsi_perfetto_trace_enabled(void) {
    ensure_loaded();
    return trace_loaded;
}

bool nsi_perfetto_trace_load_buffer(const uint8_t *data, size_t size) {
    clear_trace();
    // A framing error can come after some packets were stored, so the partial trace is dropped. An
    // empty buffer parses without error and gives a loaded trace without tracks.
    if (!parse_trace(data, size)) {
        clear_trace();
        return false;
    }
    for (nsi_perfetto_track &track : tracks) {
        sort_by_time(track.int_events);
        sort_by_time(track.double_events);
        sort_by_time(track.instant_events);
    }
    trace_loaded = true;
    return true;
}

bool nsi_perfetto_trace_get_counter_int(const char *track_name, uint64_t timestamp_ns, int64_t *value) {
    const nsi_perfetto_track *track = query(track_name, &timestamp_ns);
    if (track == nullptr) {
        return false;
    }
    // `i` counts the integer events at or before the time. When it is 0 the counter has no level
    // yet, and `value` is left untouched. Floating samples are not consulted, so a track with only
    // those answers false.
    size_t i = first_after(track->int_events, timestamp_ns);
    if (i == 0) {
        return false;
    }
    *value = track->int_events[i - 1].value;
    return true;
}

bool nsi_perfetto_trace_get_next_counter_time(const char *track_name, uint64_t timestamp_ns,
                                              uint64_t *next_timestamp_ns) {
    const nsi_perfetto_track *track = query(track_name, &timestamp_ns);
    if (track == nullptr || next_timestamp_ns == nullptr) {
        return false;
    }
    // A kind without a further event keeps kNone and loses the comparison below: with no integer
    // event left and a floating one at 40, 40 is chosen.
    uint64_t next_int = kNone, next_double = kNone;
    bool has_int = find_next(track->int_events, timestamp_ns, &next_int);
    bool has_double = find_next(track->double_events, timestamp_ns, &next_double);
    if (!has_int && !has_double) {
        return false;
    }
    *next_timestamp_ns = (has_int && next_int <= next_double ? next_int : next_double) + trace_time_offset;
    return true;
}

// Works like the counter version but on instant events alone. The answer is in simulated time
// again, so it can be compared with the time the caller passed in.
bool nsi_perfetto_trace_get_next_instant_time(const char *track_name, uint64_t timestamp_ns,
                                              uint64_t *next_timestamp_ns) {
    const nsi_perfetto_track *track = query(track_name, &timestamp_ns);
    uint64_t next;
    if (track == nullptr || next_timestamp_ns == nullptr || !find_next(track->instant_events, timestamp_ns, &next)) {
        return false;
    }
    *next_timestamp_ns = next + trace_time_offset;
    return true;
}
