// The trace writer: exact bytes, the start sequence, interning, the kinds of
// packets and the one table of track uuids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/tracing.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"
#include "tests/trace/trace_file.h"

namespace {

// The packets written by `emit`, the stream already running.
template <typename F>
std::vector<perfetto_protos_TracePacket> packets_of(F emit) {
    // EXPECT instead of ASSERT, since gtest's ASSERT macros return without a value and this
    // function returns one. Starting a stream that is already running must succeed too.
    EXPECT_TRUE(perfetto_start());
    // Measured after the start and before emit, so tests can assert exact packet counts whether or
    // not they are the first to start the stream.
    size_t from = trace_file_size();
    emit();
    return trace_packets(from);
}

// One expected descriptor. StreamStartsWithProcessThenTrackTree uses one packet for a plain row
// and two for a counter row.
struct descriptor_row {
    uint64_t uuid;
    uint64_t parent;  // 0: none
    std::string name;
    bool counter;     // a counter track, followed by its sample 0
};

// The track tree as the stream declares it, in order.
std::vector<descriptor_row> expected_tree(void) {
    // The list order is part of the expectation, with parents ahead of their children. The process
    // track, uuid 1, is not listed because the test checks it separately.
    std::vector<descriptor_row> rows = {{3, 1, "Trace", false}, {0x2A00, 3, "gpio_emul", false}};
    for (unsigned pin = 0; pin < 32; pin++) {
        char name[32];
        // Pin numbers are padded to two digits, so pin 3 is "gpio_emul.03" with uuid 0x2903. The
        // DAC channels further down are not padded: "dac.3".
        snprintf(name, sizeof(name), "gpio_emul.%02u", pin);
        rows.push_back({0x2900u + pin, 0x2A00, name, true});
    }
    // For I2S and DAC the group's uuid follows those of its children (0x3102 after 0x3100 and
    // 0x3101, 0x4008 after 0x4000 to 0x4007), yet the group is declared first. A UART group
    // instead takes the lowest uuid of its three.
    std::vector<descriptor_row> rest = {
        {4, 1, "Emulated", false},   {5, 4, "UART", false},        {8300, 5, "uart", false},
        {8301, 8300, "TX", false},   {8302, 8300, "RX", false},    {8304, 5, "uart_1", false},
        {8305, 8304, "TX", false},   {8306, 8304, "RX", false},    {6, 4, "I2S", false},
        {0x3102, 6, "i2s_sdl", false}, {0x3100, 0x3102, "i2s_sdl.Left", true},
        {0x3101, 0x3102, "i2s_sdl.Right", true}, {7, 4, "DAC", false}, {0x4008, 7, "dac", false},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    for (unsigned channel = 0; channel < 8; channel++) {
        rows.push_back({0x4000u + channel, 0x4008, "dac." + std::to_string(channel), true});
    }
    return rows;
}

} // namespace

TEST(PerfettoWriter, WorkedExampleCounterBytes) {
    ASSERT_TRUE(perfetto_start());
    size_t from = trace_file_size();
    perfetto_emit_counter_at(0x2903, 1, 5000000);
    std::vector<uint8_t> want = {0x0A, 0x13, 0x40, 0xC0, 0x96, 0xB1, 0x02, 0x50, 0x01, 0x5A, 0x08,
                                 0x48, 0x04, 0x58, 0x83, 0x52, 0xF0, 0x01, 0x01, 0x68, 0x02};
    // Compares raw bytes instead of decoded packets: a decoder accepts fields in any order, so
    // this is the check that notices a change in field order or encoding.
    EXPECT_EQ(trace_file_bytes(from), want);
}

TEST(PerfettoWriter, StreamStartsWithProcessThenTrackTree) {
    ASSERT_TRUE(perfetto_start());
    // Reads from offset 0, so the result also holds whatever earlier tests wrote after the tree.
    std::vector<perfetto_protos_TracePacket> packets = trace_packets(0);
    ASSERT_FALSE(packets.empty());
    const perfetto_protos_TracePacket &first = packets[0];
    ASSERT_EQ(first.which_data, perfetto_protos_TracePacket_track_descriptor_tag);
    EXPECT_TRUE(first.has_sequence_flags && first.sequence_flags == 1) << "process descriptor clears the state";
    EXPECT_EQ(first.data.track_descriptor.uuid, 1u);
    EXPECT_STREQ(first.data.track_descriptor.name, "Zephyr");
    EXPECT_FALSE(first.data.track_descriptor.has_parent_uuid);
    EXPECT_TRUE(first.data.track_descriptor.has_process);
    EXPECT_EQ(first.data.track_descriptor.process.pid, 1);
    EXPECT_STREQ(first.data.track_descriptor.process.process_name, "Zephyr");

    // Index 0 is the process descriptor. The 56 rows, 42 of them counters, take 98 packets, so i
    // ends at 99. Later packets are not examined: a track added at the very end of the tree would
    // go unnoticed here, while one inserted earlier shifts the rows and fails.
    size_t i = 1;
    for (const descriptor_row &row : expected_tree()) {
        // ASSERT, because the next line indexes packets with i.
        ASSERT_LT(i, packets.size()) << "the tree ends before " << row.name;
        const perfetto_protos_TracePacket &packet = packets[i++];
        ASSERT_EQ(packet.which_data, perfetto_protos_TracePacket_track_descriptor_tag) << row.name;
        const perfetto_protos_TrackDescriptor &track = packet.data.track_descriptor;
        EXPECT_EQ(track.uuid, row.uuid) << row.name;
        EXPECT_STREQ(track.name, row.name.c_str());
        EXPECT_EQ(track.has_parent_uuid, row.parent != 0) << row.name;
        EXPECT_EQ(track.parent_uuid, row.parent) << row.name;
        EXPECT_EQ(track.has_counter, row.counter) << row.name;
        // Of the descriptors, only the process one carries sequence flags. Events carry the value
        // 2, meaning that they depend on the state which that first packet reset.
        EXPECT_FALSE(packet.has_sequence_flags) << row.name;
        EXPECT_TRUE(packet.has_trusted_packet_sequence_id && packet.trusted_packet_sequence_id == 1);
        if (row.counter) {
            EXPECT_EQ(track.counter.unit, perfetto_protos_CounterDescriptor_Unit_UNIT_COUNT) << row.name;
            ASSERT_LT(i, packets.size());
            const perfetto_protos_TracePacket &sample = packets[i++];
            ASSERT_EQ(sample.which_data, perfetto_protos_TracePacket_track_event_tag) << row.name;
            EXPECT_EQ(sample.data.track_event.type, perfetto_protos_TrackEvent_Type_TYPE_COUNTER);
            EXPECT_EQ(sample.data.track_event.track_uuid, row.uuid);
            // The initial sample gives each counter track a value of 0 before its first real
            // change.
            EXPECT_EQ(sample.data.track_event.counter_value_field.counter_value, 0);
            EXPECT_EQ(sample.sequence_flags, 2u);
        }
    }
}

TEST(PerfettoWriter, InterningGivesStableIids) {
    // Categories and event names are numbered in separate tables, both from 1: "kernel" and
    // "Running" are both 1. The array order is the iid order, so a new fixed string belongs at the
    // end.
    const char *categories[] = {"kernel", "thread", "isr", "sync", "gpio"};
    for (uint64_t iid = 1; iid <= 5; iid++) {
        EXPECT_EQ(perfetto_intern_category(categories[iid - 1]), iid);
    }
    const char *names[] = {"Running", "ISR", "Idle", "sem_take", "sem_give", "mutex_lock", "mutex_unlock"};
    for (uint64_t iid = 1; iid <= 7; iid++) {
        EXPECT_EQ(perfetto_intern_event_name(names[iid - 1]), iid);
    }
    uint64_t iid = perfetto_intern_event_name("a name of the test");
    // The exact iid depends on how many names were interned earlier in the process, so the test
    // asks only for one beyond the fixed seven and for the same answer on repetition.
    EXPECT_GT(iid, 7u);
    EXPECT_EQ(perfetto_intern_event_name("a name of the test"), iid);
    // 0 stands for "no string", which the emit functions take as a reason to leave the field out.
    EXPECT_EQ(perfetto_intern_event_name(""), 0u);
    EXPECT_EQ(perfetto_intern_event_name(nullptr), 0u);
}

TEST(PerfettoWriter, SliceBeginCarriesItsInternedStrings) {
    // Interning only assigns the id. The string itself reaches the file in the interned-data
    // packet written just ahead of the event that uses it.
    uint64_t name_iid = perfetto_intern_event_name("blink");
    auto packets = packets_of([&] {
        perfetto_emit_slice_begin(0x2905, name_iid, 5);
        perfetto_emit_slice_end(0x2905);
    });
    // Expected order: interned strings, begin, end. The strings have to come first so that a
    // reader knows the iids when it meets the begin.
    ASSERT_EQ(packets.size(), 3u);
    ASSERT_EQ(packets[0].which_data, perfetto_protos_TracePacket_interned_data_tag);
    const perfetto_protos_InternedData &interned = packets[0].data.interned_data;
    EXPECT_FALSE(packets[0].has_sequence_flags);
    ASSERT_EQ(interned.event_names_count, 1u);
    EXPECT_EQ(interned.event_names[0].iid, name_iid);
    EXPECT_STREQ(interned.event_names[0].name, "blink");
    ASSERT_EQ(interned.event_categories_count, 1u);
    EXPECT_EQ(interned.event_categories[0].iid, 5u);
    EXPECT_STREQ(interned.event_categories[0].name, "gpio");

    const perfetto_protos_TrackEvent &begin = packets[1].data.track_event;
    EXPECT_EQ(begin.type, perfetto_protos_TrackEvent_Type_TYPE_SLICE_BEGIN);
    EXPECT_EQ(begin.track_uuid, 0x2905u);
    EXPECT_EQ(begin.which_name_field, perfetto_protos_TrackEvent_name_iid_tag);
    EXPECT_EQ(begin.name_field.name_iid, name_iid);
    ASSERT_EQ(begin.category_iids_count, 1u);
    EXPECT_EQ(begin.category_iids[0], 5u);
    EXPECT_EQ(packets[1].sequence_flags, 2u);

    const perfetto_protos_TrackEvent &end = packets[2].data.track_event;
    EXPECT_EQ(end.type, perfetto_protos_TrackEvent_Type_TYPE_SLICE_END);
    EXPECT_EQ(end.track_uuid, 0x2905u);
    // An end carries neither name nor category: it closes the innermost open slice of its track.
    EXPECT_EQ(end.which_name_field, 0);
    EXPECT_EQ(end.category_iids_count, 0u);
}

TEST(PerfettoWriter, InstantWithoutStringsHasNoInternedPacket) {
    // Name and category are both 0, so there is nothing to intern and the event stands alone.
    auto packets = packets_of([] { perfetto_emit_instant(1, 0, 0); });
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data.track_event.type, perfetto_protos_TrackEvent_Type_TYPE_INSTANT);
    EXPECT_EQ(packets[0].data.track_event.which_name_field, 0);
}

TEST(PerfettoWriter, SliceWithDurationNamedByItsBytes) {
    const uint8_t ten[] = "0123456789";
    // The length is passed apart from the bytes: 10 leaves out the literal's terminating zero. The
    // name is stored inline in the event, not interned, so no interned-data packet precedes the
    // begin.
    auto packets = packets_of([&] { perfetto_emit_slice_with_duration(8301, ten, 10, 7000, 173611); });
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].timestamp, 7000u);
    EXPECT_STREQ(packets[0].data.track_event.name_field.name, "0123456789");
    EXPECT_EQ(packets[0].data.track_event.category_iids_count, 0u);
    // The one call writes both packets, and the end is stamped start plus duration: 7000 + 173611
    // = 180611 ns.
    EXPECT_EQ(packets[1].timestamp, 7000u + 173611u);
    EXPECT_EQ(packets[1].data.track_event.type, perfetto_protos_TrackEvent_Type_TYPE_SLICE_END);

    // The name stops at the first zero byte, so four bytes yield "Hi" and the '!' is lost.
    const uint8_t with_zero[] = {'H', 'i', 0, '!'};
    packets = packets_of([&] { perfetto_emit_slice_with_duration(8301, with_zero, 4, 0, 1); });
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_STREQ(packets[0].data.track_event.name_field.name, "Hi");

    uint8_t long_name[255];
    memset(long_name, 'x', sizeof(long_name));
    // The stream is already running from the calls above, so the size can be taken directly
    // without packets_of.
    size_t before = trace_file_size();
    perfetto_emit_slice_with_duration(8301, long_name, sizeof(long_name), 0, 1);
    auto dropped = trace_packets(before);
    ASSERT_EQ(dropped.size(), 1u) << "the begin does not fit in a packet; only the end is written";
    EXPECT_EQ(dropped[0].data.track_event.type, perfetto_protos_TrackEvent_Type_TYPE_SLICE_END);
}

TEST(PerfettoWriter, ParentAndUnitPresence) {
    auto packets = packets_of([] {
        // Three packets from three calls: emitting a counter descriptor does not by itself write
        // the 0 sample that follows counters in the start tree.
        perfetto_emit_counter_track_descriptor(0x9000, 0, "counter", PERFETTO_COUNTER_UNIT_UNSPECIFIED);
        perfetto_emit_track_descriptor(0x9001, 0, "plain");
        perfetto_emit_track_descriptor(0x9002, 3, "");
    });
    ASSERT_EQ(packets.size(), 3u);
    const perfetto_protos_TrackDescriptor &counter = packets[0].data.track_descriptor;
    EXPECT_TRUE(counter.has_parent_uuid && counter.parent_uuid == 0) << "a counter track always names its parent";
    EXPECT_TRUE(counter.has_counter);
    EXPECT_FALSE(counter.counter.has_unit);
    // Parent 0 is left out of a plain descriptor, unlike the counter above, which writes it
    // explicitly. An empty name is likewise left out.
    EXPECT_FALSE(packets[1].data.track_descriptor.has_parent_uuid);
    EXPECT_FALSE(packets[1].data.track_descriptor.has_counter);
    EXPECT_FALSE(packets[2].data.track_descriptor.has_name);
}

TEST(PerfettoWriter, ThreadDescriptorFallsBackToAddressName) {
    // Static, so the lambda can use it without a capture and no later object takes over its
    // address, from which the track's identity is derived. It is never started as a thread.
    static k_thread unnamed;
    auto packets = packets_of([] { perfetto_emit_thread_descriptor(&unnamed, ""); });
    ASSERT_EQ(packets.size(), 1u);
    char want[32];
    snprintf(want, sizeof(want), "thread_%p", (void *)&unnamed);
    const perfetto_protos_TrackDescriptor &track = packets[0].data.track_descriptor;
    EXPECT_STREQ(track.name, want);
    EXPECT_STREQ(track.thread.thread_name, want);
    // The uuid is the address plus 0x1000, while the tid checked below is the low 32 bits of the
    // address without that offset.
    EXPECT_EQ(track.uuid, (uint64_t)(uintptr_t)&unnamed + 0x1000);
    EXPECT_EQ(track.parent_uuid, 1u);
    EXPECT_EQ(track.thread.pid, 1);
    EXPECT_EQ(track.thread.tid, (int32_t)(uintptr_t)&unnamed);
    EXPECT_TRUE(perfetto_thread_descriptor_emitted(&unnamed));
}

TEST(PerfettoWriter, TrackUuidsHaveOneOwnerEach) {
    // Overlaps fail the build (perfetto_tracks.h); here every uuid a writer
    // computes must fall in its own row.
    struct probe {
        uint64_t uuid;
        const char *owner;
    };
    // Pairs a uuid with the owner name its table row must have. A new kind of track needs a probe
    // here as well as a row in the table.
    std::vector<probe> probes = {
        {perfetto_get_process_uuid(), "process"},
        {perfetto_get_isr_uuid(), "isr"},
        {perfetto_get_trace_uuid(), "trace group"},
        {PERFETTO_UUID_GPIO_GROUP, "gpio group"},
        {PERFETTO_UUID_HEAP_GROUP, "heap tracks"},
        {PERFETTO_UUID_VM_HEAP, "heap tracks"},
        {PERFETTO_UUID_OUTER_HEAP, "heap tracks"},
        {PERFETTO_UUID_I2S_BASE + 2, "i2s tracks"},
        {PERFETTO_UUID_DAC_GROUP, "dac group"},
        {PERFETTO_UUID_PWM_GROUP, "pwm tracks"},
        {perfetto_get_thread_uuid(k_current_get()), "threads"},
    };
    for (unsigned pin = 0; pin < 32; pin++) {
        probes.push_back({perfetto_gpio_pin_uuid(pin), "gpio pins"});
        // PWM has two tracks per pin, period and pulse, and both must land in the same row.
        probes.push_back({perfetto_pwm_period_uuid(pin), "pwm tracks"});
        probes.push_back({perfetto_pwm_pulse_uuid(pin), "pwm tracks"});
    }
    for (unsigned channel = 0; channel < 8; channel++) {
        probes.push_back({perfetto_dac_channel_uuid(channel), "dac channels"});
    }
    for (const char *uart : {"uart", "uart_1"}) {
        uint64_t uuids[3];
        ASSERT_TRUE(perfetto_get_uart_track_uuids(device_get_binding(uart), &uuids[0], &uuids[1], &uuids[2]));
        for (uint64_t uuid : uuids) {
            probes.push_back({uuid, "uart tracks"});
        }
    }
    for (const probe &p : probes) {
        const perfetto_uuid_range *owner = perfetto_uuid_owner(p.uuid);
        // ASSERT, because the next line dereferences owner.
        ASSERT_NE(owner, nullptr) << "uuid " << p.uuid << " is in no row of the table";
        EXPECT_STREQ(owner->owner, p.owner) << "uuid " << p.uuid;
    }
    // The probes show that uuids land in the expected rows; this shows that no two rows share a
    // uuid, so a lookup has one answer.
    EXPECT_TRUE(perfetto_uuid_ranges_disjoint());
}

TEST(PerfettoWriter, FullInternTableGivesZero) {
    int added = 0;
    // The bound lets a table that never fills end the loop with added above the maximum, which
    // fails the check below instead of looping on. The fixed names already occupy entries, so a
    // working table refuses before the maximum number of fillers is reached.
    for (; added <= CONFIG_PERFETTO_MAX_INTERNED_STRINGS; added++) {
        char name[32];
        snprintf(name, sizeof(name), "filler %d", added);
        if (perfetto_intern_event_name(name) == 0) {
            break;
        }
    }
    // The table stays full for the rest of the process. Tests that intern new names, such as
    // SliceBeginCarriesItsInternedStrings, have to run before this one.
    EXPECT_LT(added, CONFIG_PERFETTO_MAX_INTERNED_STRINGS) << "the table holds 64 names in all";
    EXPECT_EQ(perfetto_intern_event_name("one more"), 0u);
    EXPECT_EQ(perfetto_intern_event_name("Running"), 1u) << "known names keep their iids";
    auto packets = packets_of([] { perfetto_emit_slice_begin(0x2905, 0, 0); });
    ASSERT_EQ(packets.size(), 1u) << "an event without strings has no interned packet";
}

TEST(TracingOff, NothingIsWrittenWithoutATraceFile) {
    if (is_tracing_enabled()) {
        GTEST_SKIP() << "run with -trace-file= to test a run without tracing";
    }
    EXPECT_FALSE(perfetto_start());
    // The emit calls must do nothing when the stream could not start, so instrumented code need
    // not ask first whether tracing is on.
    perfetto_emit_track_descriptor(0x9000, 1, "never");
    perfetto_emit_slice_begin(2, 1, 1);
    EXPECT_EQ(trace_file_size(), 0u);
}
