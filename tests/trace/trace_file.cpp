// Trace-file helpers of the trace tests (see trace_file.h).
#include "tests/trace/trace_file.h"

#include <gtest/gtest.h>
#include <pb_decode.h>
#include <pb_encode.h>

#include <cstdio>
#include <cstring>

namespace {

// Set through trace_file_set_path and used by both readers below, so it must be set before a test
// reads the trace.
std::string trace_path;

// Writes seven bits per byte, lowest first, with the top bit set on all but the last byte: 300
// becomes 0xAC 0x02. The do-while makes 0 come out as one zero byte instead of none.
void append_varint(std::vector<uint8_t> &out, uint64_t value) {
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        out.push_back(byte | (value != 0 ? 0x80 : 0));
    } while (value != 0);
}

void append_packet(std::vector<uint8_t> &out, const perfetto_protos_TracePacket &packet) {
    // Encoded into a buffer first because the length goes ahead of the body and is known only
    // afterwards. A packet over 512 bytes fails the test.
    uint8_t buffer[512];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof(buffer));
    EXPECT_TRUE(pb_encode(&stream, perfetto_protos_TracePacket_fields, &packet)) << PB_GET_ERROR(&stream);
    // Key of field 1 with wire type 2 (1 << 3 | 2), the repeated packet field of a trace;
    // trace_packets looks for the same byte.
    out.push_back(0x0a);
    append_varint(out, stream.bytes_written);
    out.insert(out.end(), buffer, buffer + stream.bytes_written);
}

} // namespace

void trace_file_set_path(const char *path) {
    // A std::string cannot be assigned from a null pointer, so null becomes an empty path.
    trace_path = path != nullptr ? path : "";
}

// Returns the bytes from the offset to the end. A file that cannot be opened and an offset at the
// end both give an empty result, with no test failure.
std::vector<uint8_t> trace_file_bytes(size_t from) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(trace_path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    if (fseek(f, (long)from, SEEK_SET) == 0) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    fclose(f);
    return bytes;
}

size_t trace_file_size(void) {
    FILE *f = fopen(trace_path.c_str(), "rb");
    if (f == nullptr) {
        return 0;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    // ftell returns -1 on failure, which the cast would turn into a huge size.
    return size < 0 ? 0 : (size_t)size;
}

// The offset must fall on a record boundary, as a size taken between two packets does; from the
// middle of a record the key check fails.
std::vector<perfetto_protos_TracePacket> trace_packets(size_t from) {
    std::vector<uint8_t> bytes = trace_file_bytes(from);
    std::vector<perfetto_protos_TracePacket> packets;
    pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
    while (stream.bytes_left > 0) {
        size_t offset = bytes.size() - stream.bytes_left;
        EXPECT_EQ(bytes[offset], 0x0a) << "record at " << from + offset << " does not start with the packet key";
        pb_wire_type_t wire_type;
        uint32_t tag;
        bool eof;
        // Without a good key and length the start of the next record is unknown, so reading stops
        // here and returns the packets found so far.
        if (!pb_decode_tag(&stream, &wire_type, &tag, &eof) || tag != 1 || wire_type != PB_WT_STRING) {
            ADD_FAILURE() << "bad record key at " << from + offset;
            break;
        }
        perfetto_protos_TracePacket packet = perfetto_protos_TracePacket_init_zero;
        pb_istream_t sub;
        if (!pb_make_string_substream(&stream, &sub)) {
            ADD_FAILURE() << "record at " << from + offset << " runs past the end";
            break;
        }
        // A packet that fails to decode is reported but still added. Its length is known, so
        // closing the substream skips its remaining bytes and the loop goes on at the next record.
        EXPECT_TRUE(pb_decode(&sub, perfetto_protos_TracePacket_fields, &packet))
            << "packet at " << from + offset << ": " << PB_GET_ERROR(&sub);
        EXPECT_TRUE(pb_close_string_substream(&stream, &sub));
        packets.push_back(packet);
    }
    return packets;
}

// Two passes: first a descriptor for each distinct track name, then the events in the order given.
// Tracks "a", "b", "a" yield descriptors 100 and 101, then events on 100, 101 and 100.
std::vector<uint8_t> input_trace_bytes(const std::vector<input_event> &events) {
    std::vector<uint8_t> out;
    std::vector<std::string> names;
    for (const input_event &event : events) {
        bool known = false;
        for (const std::string &name : names) {
            known |= name == event.track;
        }
        if (known) {
            continue;
        }
        names.push_back(event.track);
        perfetto_protos_TracePacket packet = perfetto_protos_TracePacket_init_zero;
        packet.which_data = perfetto_protos_TracePacket_track_descriptor_tag;
        packet.data.track_descriptor.has_uuid = true;
        // The name was just added, so size() - 1 is its index; the second pass derives the same
        // uuid from the position in names.
        packet.data.track_descriptor.uuid = 100 + names.size() - 1;
        packet.data.track_descriptor.has_name = true;
        snprintf(packet.data.track_descriptor.name, sizeof(packet.data.track_descriptor.name), "%s", event.track);
        append_packet(out, packet);
    }
    for (const input_event &event : events) {
        size_t index = 0;
        // Needs no bound, since the first pass put every event's track into names.
        while (names[index] != event.track) {
            index++;
        }
        perfetto_protos_TracePacket packet = perfetto_protos_TracePacket_init_zero;
        packet.has_timestamp = true;
        packet.timestamp = event.ts_ns;
        packet.which_data = perfetto_protos_TracePacket_track_event_tag;
        perfetto_protos_TrackEvent &track_event = packet.data.track_event;
        track_event.has_track_uuid = true;
        track_event.track_uuid = 100 + index;
        track_event.has_type = true;
        if (event.instant) {
            // An instant has no counter field, so event.value is ignored.
            track_event.type = perfetto_protos_TrackEvent_Type_TYPE_INSTANT;
        } else {
            track_event.type = perfetto_protos_TrackEvent_Type_TYPE_COUNTER;
            track_event.which_counter_value_field = perfetto_protos_TrackEvent_counter_value_tag;
            track_event.counter_value_field.counter_value = event.value;
        }
        append_packet(out, packet);
    }
    return out;
}

std::string write_temp_file(const char *name, const std::vector<uint8_t> &bytes) {
    std::string path = std::string(trace_test_dir()) + "/" + name;
    // Binary mode keeps the bytes unchanged, and an existing file of that name is replaced. The
    // path is returned even when opening fails; the test failure is recorded either way.
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}
