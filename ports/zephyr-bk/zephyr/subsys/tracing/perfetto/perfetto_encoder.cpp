// The trace writer: packets built with nanopb into one buffer, framed as
// `packet` entries of a Perfetto `Trace` and handed to the tracing core; the
// interned-string tables, the table of written thread descriptors and the
// lazy start of the stream.
#include <pb_encode.h>

#include <cstdio>
#include <cstring>

#include "genhdr/perfetto.pb.h"
#include "platform/tracing.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"

namespace {

// Sequence flags: the first packet clears the incremental state; every
// event depends on it (the interned strings).
constexpr uint32_t kSeqIncrementalStateCleared = 1;
constexpr uint32_t kSeqNeedsIncrementalState = 2;
// The terminating zero brings a name field to 32 bytes.
constexpr size_t kNameMax = 31;

// One interned string. Entries are not released, so an iid handed out keeps its meaning. The hash
// is compared first, which spares most string comparisons.
struct intern_entry {
    uint32_t hash;
    uint64_t iid;
    char name[kNameMax + 1];
    bool used;
};

// Shared by all packets, so it may be used only under the interrupt lock that write_packet takes.
uint8_t encode_buffer[PERFETTO_PACKET_MAX];
intern_entry event_names[CONFIG_PERFETTO_MAX_INTERNED_STRINGS];
intern_entry categories[CONFIG_PERFETTO_MAX_INTERNED_STRINGS];
// Counting starts at 1 because iid 0 means "no string" throughout the writer.
uint64_t next_event_name_iid = 1;
uint64_t next_category_iid = 1;
// Slot i belongs to bit i of tracked_thread_flags, so the table cannot grow beyond 32 entries
// without a wider flag word.
const k_thread *tracked_threads[CONFIG_PERFETTO_MAX_TRACKED_THREADS];
uint32_t tracked_thread_flags;
bool encoder_initialized;
bool started;

// Copies at most kNameMax bytes of `name` into a fixed field.
template <size_t N>
void copy_name(char (&dest)[N], const char *name) {
    // The copy is cut at kNameMax whatever the size of the field; the assertion makes sure that
    // the terminating zero fits too.
    static_assert(N > kNameMax);
    snprintf(dest, kNameMax + 1, "%s", name);
}

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 200 becomes
// 0xC8 0x01, with a length of 2. The loop tests at its end so that 0 still gives one byte. `out`
// needs room for ten bytes, the longest form of a 64-bit value.
void encode_varint(uint64_t value, uint8_t *out, size_t *len) {
    size_t n = 0;
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        out[n++] = byte | (value != 0 ? 0x80 : 0);
    } while (value != 0);
    *len = n;
}

// Writes one record: the key of `Trace.packet` and the length, then the
// packet bytes.
void emit_packet(const uint8_t *data, size_t len) {
    // One key byte and up to ten length bytes.
    uint8_t head[11];
    size_t n;
    // Field number 1 with the length-delimited wire type 2: (1 << 3) | 2 = 0x0a.
    head[0] = 0x0a;
    encode_varint(len, head + 1, &n);
    tracing_format_raw_data(head, (uint32_t)(n + 1));
    tracing_format_raw_data(data, (uint32_t)len);
}

// Encodes and writes a packet; one that does not fit is dropped.  The
// shared buffer and the two chunks stay together under the interrupt lock.
void write_packet(const perfetto_protos_TracePacket &packet) {
    unsigned int key = irq_lock();
    // The packet is encoded into memory first because its length must be written ahead of its
    // bytes. A failed encode therefore leaves nothing in the trace, not even a header.
    pb_ostream_t stream = pb_ostream_from_buffer(encode_buffer, sizeof(encode_buffer));
    if (pb_encode(&stream, perfetto_protos_TracePacket_fields, &packet)) {
        emit_packet(encode_buffer, stream.bytes_written);
    }
    irq_unlock(key);
}

// Base of each packet in this writer. They all carry the same sequence id because Perfetto
// resolves interned iids within one sequence; an event under another id would not find its
// strings.
perfetto_protos_TracePacket packet_at(uint64_t timestamp_ns) {
    perfetto_protos_TracePacket packet = perfetto_protos_TracePacket_init_zero;
    packet.has_timestamp = true;
    packet.timestamp = timestamp_ns;
    packet.has_trusted_packet_sequence_id = true;
    packet.trusted_packet_sequence_id = CONFIG_PERFETTO_TRUSTED_SEQUENCE_ID;
    return packet;
}

// Turns `packet` into a track event and returns a reference into it, so the caller fills in the
// rest and writes the packet while it is still alive. `which_data` must name the union member in
// use, since the encoder picks the payload by it.
perfetto_protos_TrackEvent &event_packet(perfetto_protos_TracePacket &packet, perfetto_protos_TrackEvent_Type type,
                                         uint64_t track_uuid) {
    packet.has_sequence_flags = true;
    packet.sequence_flags = kSeqNeedsIncrementalState;
    packet.which_data = perfetto_protos_TracePacket_track_event_tag;
    perfetto_protos_TrackEvent &event = packet.data.track_event;
    event.has_type = true;
    event.type = type;
    event.has_track_uuid = true;
    event.track_uuid = track_uuid;
    return event;
}

// The counterpart of event_packet for descriptors. It sets no sequence flags, since a descriptor
// spells out its names and uses no interned strings.
perfetto_protos_TrackDescriptor &descriptor_packet(perfetto_protos_TracePacket &packet, uint64_t track_uuid) {
    packet.which_data = perfetto_protos_TracePacket_track_descriptor_tag;
    perfetto_protos_TrackDescriptor &track = packet.data.track_descriptor;
    track.has_uuid = true;
    track.uuid = track_uuid;
    return track;
}

// Without a name the field stays absent rather than being written as an empty string.
void set_track_name(perfetto_protos_TrackDescriptor &track, const char *name) {
    if (name != nullptr && name[0] != '\0') {
        track.has_name = true;
        copy_name(track.name, name);
    }
}

// The hash wraps modulo 2^32, which is harmless here because a match is confirmed by strcmp. For
// "a" it gives 5381 * 33 + 97 = 177670.
uint32_t djb2(const char *name) {
    uint32_t hash = 5381;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; p++) {
        hash = hash * 33 + *p;
    }
    return hash;
}

// The whole table is searched before a free slot is taken, so a known name gets its old iid back.
// When no slot is free, a new name gets 0, and events that use it go out without that name or
// category.
uint64_t intern_string(intern_entry *table, size_t table_size, uint64_t *next_iid, const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    uint32_t hash = djb2(name);
    for (size_t i = 0; i < table_size; i++) {
        if (table[i].used && table[i].hash == hash && strcmp(table[i].name, name) == 0) {
            return table[i].iid;
        }
    }
    for (size_t i = 0; i < table_size; i++) {
        if (!table[i].used) {
            table[i].used = true;
            table[i].hash = hash;
            table[i].iid = (*next_iid)++;
            copy_name(table[i].name, name);
            return table[i].iid;
        }
    }
    return 0;
}

// Takes no size, so it works only on tables of CONFIG_PERFETTO_MAX_INTERNED_STRINGS entries, as
// both are. Null means iid 0 or one that was not handed out.
const intern_entry *find_iid(const intern_entry *table, uint64_t iid) {
    if (iid == 0) {
        return nullptr;
    }
    for (size_t i = 0; i < CONFIG_PERFETTO_MAX_INTERNED_STRINGS; i++) {
        if (table[i].used && table[i].iid == iid) {
            return &table[i];
        }
    }
    return nullptr;
}

// The writer keeps no record of which strings it wrote: each event that
// uses interned strings is preceded by them.
void emit_interned_data_if_needed(uint64_t name_iid, uint64_t category_iid) {
    const intern_entry *name = find_iid(event_names, name_iid);
    const intern_entry *category = find_iid(categories, category_iid);
    // Events with neither a known name nor a known category need no extra packet.
    if (name == nullptr && category == nullptr) {
        return;
    }
    perfetto_protos_TracePacket packet = packet_at(perfetto_get_timestamp_ns());
    packet.which_data = perfetto_protos_TracePacket_interned_data_tag;
    perfetto_protos_InternedData &data = packet.data.interned_data;
    if (name != nullptr) {
        data.event_names_count = 1;
        data.event_names[0].has_iid = true;
        data.event_names[0].iid = name->iid;
        data.event_names[0].has_name = true;
        copy_name(data.event_names[0].name, name->name);
    }
    if (category != nullptr) {
        data.event_categories_count = 1;
        data.event_categories[0].has_iid = true;
        data.event_categories[0].iid = category->iid;
        data.event_categories[0].has_name = true;
        copy_name(data.event_categories[0].name, category->name);
    }
    write_packet(packet);
}

// A literal name: the first 255 bytes at most, ending before a zero byte.
void set_event_name(perfetto_protos_TrackEvent &event, const uint8_t *name_buf, size_t name_len) {
    // One byte is kept for the terminating zero. A name that fits this field can still push the
    // packet past the encode buffer, and write_packet then drops it.
    size_t n = name_len < sizeof(event.name_field.name) - 1 ? name_len : sizeof(event.name_field.name) - 1;
    event.which_name_field = perfetto_protos_TrackEvent_name_tag;
    // Zero bytes inside the name are copied as well, but nanopb encodes the field as a string and
    // stops at the first one.
    memcpy(event.name_field.name, name_buf, n);
    event.name_field.name[n] = '\0';
}

void _perfetto_emit_slice_begin(uint64_t track_uuid, uint64_t name_iid, const uint8_t *name_buf, size_t name_len,
                                uint64_t category_iid) {
    if (!perfetto_start()) {
        return;
    }
    // Must come before the event packet, which refers to the strings by iid only.
    emit_interned_data_if_needed(name_iid, category_iid);
    perfetto_protos_TracePacket packet = packet_at(perfetto_get_timestamp_ns());
    perfetto_protos_TrackEvent &event =
        event_packet(packet, perfetto_protos_TrackEvent_Type_TYPE_SLICE_BEGIN, track_uuid);
    if (category_iid != 0) {
        event.category_iids_count = 1;
        event.category_iids[0] = category_iid;
    }
    if (name_iid != 0) {
        event.which_name_field = perfetto_protos_TrackEvent_name_iid_tag;
        event.name_field.name_iid = name_iid;
    }
    // The literal name and the iid share a union, so a literal name given along with an iid
    // replaces it.
    if (name_buf != nullptr && name_len != 0) {
        set_event_name(event, name_buf, name_len);
    }
    write_packet(packet);
}

// Writes the event at a given time without interned strings, so no string packet goes before it.
// It does not check that the stream runs; perfetto_emit_slice_with_duration does that first.
void emit_slice_begin_at(uint64_t track_uuid, const uint8_t *name_buf, size_t name_len, uint64_t timestamp_ns) {
    perfetto_protos_TracePacket packet = packet_at(timestamp_ns);
    perfetto_protos_TrackEvent &event =
        event_packet(packet, perfetto_protos_TrackEvent_Type_TYPE_SLICE_BEGIN, track_uuid);
    if (name_len != 0) {
        set_event_name(event, name_buf, name_len);
    }
    write_packet(packet);
}

// The end carries no name: Perfetto pairs it with the slice still open on the same track.
void emit_slice_end_at(uint64_t track_uuid, uint64_t timestamp_ns) {
    perfetto_protos_TracePacket packet = packet_at(timestamp_ns);
    event_packet(packet, perfetto_protos_TrackEvent_Type_TYPE_SLICE_END, track_uuid);
    write_packet(packet);
}

// A sample is identified by its track alone, so it needs neither a name nor a packet of strings
// before it.
void perfetto_emit_counter_internal(uint64_t track_uuid, int64_t value, uint64_t timestamp_ns) {
    perfetto_protos_TracePacket packet = packet_at(timestamp_ns);
    perfetto_protos_TrackEvent &event = event_packet(packet, perfetto_protos_TrackEvent_Type_TYPE_COUNTER, track_uuid);
    event.which_counter_value_field = perfetto_protos_TrackEvent_counter_value_tag;
    event.counter_value_field.counter_value = value;
    write_packet(packet);
}

// The fixed part of the track tree, declared when the stream starts.
void emit_track_tree(void) {
    // Must be first: its packet clears the incremental state that later events depend on, and its
    // track is the root of the others. Below it, each parent is declared before its children.
    perfetto_emit_process_descriptor();
    perfetto_emit_track_descriptor(PERFETTO_UUID_TRACE, PERFETTO_UUID_PROCESS, "Trace");
    perfetto_gpio_init_tracks();
    perfetto_emit_track_descriptor(PERFETTO_UUID_EMULATED, PERFETTO_UUID_PROCESS, "Emulated");
    perfetto_emit_track_descriptor(PERFETTO_UUID_UART, PERFETTO_UUID_EMULATED, "UART");
    static const char *const uart_names[PERFETTO_UART_COUNT] = {"uart", "uart_1"};
    for (unsigned port = 0; port < PERFETTO_UART_COUNT; port++) {
        // Each port uses three consecutive uuids: the group at the base, TX at +1 and RX at +2.
        uint64_t base = perfetto_uart_uuid(port);
        perfetto_emit_track_descriptor(base, PERFETTO_UUID_UART, uart_names[port]);
        perfetto_emit_track_descriptor(base + 1, base, "TX");
        perfetto_emit_track_descriptor(base + 2, base, "RX");
    }
    perfetto_emit_track_descriptor(PERFETTO_UUID_I2S, PERFETTO_UUID_EMULATED, "I2S");
    perfetto_i2s_init_tracks();
    perfetto_emit_track_descriptor(PERFETTO_UUID_DAC, PERFETTO_UUID_EMULATED, "DAC");
    perfetto_dac_init_tracks();
}

} // namespace

void perfetto_encoder_init(void) {
    // A second call must change nothing: clearing the tables again would invalidate iids that
    // callers already hold.
    if (encoder_initialized) {
        return;
    }
    encoder_initialized = true;
    memset(event_names, 0, sizeof(event_names));
    memset(categories, 0, sizeof(categories));
    memset(tracked_threads, 0, sizeof(tracked_threads));
    tracked_thread_flags = 0;
    next_event_name_iid = 1;
    next_category_iid = 1;
    started = false;
    // Each string takes the next iid in turn, so inserting or reordering entries changes the fixed
    // numbers that the header promises.
    static const char *const initial_categories[] = {"kernel", "thread", "isr", "sync", "gpio"};
    for (const char *category : initial_categories) {
        perfetto_intern_category(category);
    }
}

uint64_t perfetto_intern_event_name(const char *name) {
    return intern_string(event_names, CONFIG_PERFETTO_MAX_INTERNED_STRINGS, &next_event_name_iid, name);
}

uint64_t perfetto_intern_category(const char *name) {
    return intern_string(categories, CONFIG_PERFETTO_MAX_INTERNED_STRINGS, &next_category_iid, name);
}

uint64_t perfetto_get_timestamp_ns(void) {
    // One cycle is taken as one microsecond, so a count of 250 becomes 250000 ns.
    return k_cycle_get_64() * 1000;
}

uint64_t perfetto_get_process_uuid(void) {
    return PERFETTO_UUID_PROCESS;
}

uint64_t perfetto_get_isr_uuid(void) {
    return PERFETTO_UUID_ISR;
}

uint64_t perfetto_get_trace_uuid(void) {
    return PERFETTO_UUID_TRACE;
}

uint64_t perfetto_get_thread_uuid(const k_thread *thread) {
    // Derived from the address of the thread object, so it needs no table; a later thread placed
    // in the same object gets the same uuid.
    return (uint64_t)(uintptr_t)thread + PERFETTO_THREAD_UUID_OFFSET;
}

bool perfetto_start(void) {
    if (started) {
        return true;
    }
    // Asked again on each call until it holds, so tracing may be enabled at any time; after the
    // start it is not consulted again.
    if (!is_tracing_enabled()) {
        return false;
    }
    // Must be set before the tree is written: the descriptor functions call perfetto_start
    // themselves and would otherwise recurse without end.
    started = true;
    emit_track_tree();
    return true;
}

// Makes no perfetto_start check of its own, as it is the first step of the start sequence.
void perfetto_emit_process_descriptor(void) {
    perfetto_protos_TracePacket packet = packet_at(perfetto_get_timestamp_ns());
    packet.has_sequence_flags = true;
    packet.sequence_flags = kSeqIncrementalStateCleared;
    perfetto_protos_TrackDescriptor &track = descriptor_packet(packet, PERFETTO_UUID_PROCESS);
    set_track_name(track, "Zephyr");
    track.has_process = true;
    track.process.has_pid = true;
    // The same pid as in the thread descriptors, which is what places the threads under this
    // process.
    track.process.pid = 1;
    track.process.has_process_name = true;
    copy_name(track.process.process_name, "Zephyr");
    write_packet(packet);
}

void perfetto_emit_track_descriptor(uint64_t track_uuid, uint64_t parent_uuid, const char *name) {
    if (!perfetto_start()) {
        return;
    }
    perfetto_protos_TracePacket packet = packet_at(perfetto_get_timestamp_ns());
    perfetto_protos_TrackDescriptor &track = descriptor_packet(packet, track_uuid);
    // A parent uuid of 0 is left out, so the track stands at the top level.
    if (parent_uuid != 0) {
        track.has_parent_uuid = true;
        track.parent_uuid = parent_uuid;
    }
    set_track_name(track, name);
    write_packet(packet);
}

void perfetto_emit_counter_track_descriptor(uint64_t track_uuid, uint64_t parent_uuid, const char *name,
                                            perfetto_counter_unit_t unit) {
    if (!perfetto_start()) {
        return;
    }
    perfetto_protos_TracePacket packet = packet_at(perfetto_get_timestamp_ns());
    perfetto_protos_TrackDescriptor &track = descriptor_packet(packet, track_uuid);
    track.has_parent_uuid = true;
    track.parent_uuid = parent_uuid;
    set_track_name(track, name);
    // The presence of this message makes the track a counter track, even when no unit is given.
    track.has_counter = true;
    if (unit != PERFETTO_COUNTER_UNIT_UNSPECIFIED) {
        track.counter.has_unit = true;
        // The cast relies on perfetto_counter_unit_t having the same numbers as the schema's
        // enumeration.
        track.counter.unit = (perfetto_protos_CounterDescriptor_Unit)unit;
    }
    write_packet(packet);
}

// Does not look at the mark it sets at the end, so a second call writes a second descriptor;
// perfetto_thread_descriptor_emitted tells whether one was written.
void perfetto_emit_thread_descriptor(const k_thread *thread, const char *name) {
    if (!perfetto_start()) {
        return;
    }
    char text[32];
    if (name != nullptr && name[0] != '\0') {
        copy_name(text, name);
    } else {
        snprintf(text, sizeof(text), "thread_%p", (const void *)thread);
    }
    perfetto_protos_TracePacket packet = packet_at(perfetto_get_timestamp_ns());
    perfetto_protos_TrackDescriptor &track = descriptor_packet(packet, perfetto_get_thread_uuid(thread));
    track.has_parent_uuid = true;
    track.parent_uuid = PERFETTO_UUID_PROCESS;
    set_track_name(track, text);
    track.has_thread = true;
    track.thread.has_pid = true;
    track.thread.pid = 1;
    track.thread.has_tid = true;
    // Keeps only the low 32 bits of the address, while the track uuid is built from the whole
    // address.
    track.thread.tid = (int32_t)(uintptr_t)thread;
    track.thread.has_thread_name = true;
    copy_name(track.thread.thread_name, text);
    write_packet(packet);
    perfetto_mark_thread_descriptor_emitted(thread);
}

// A thread without a slot counts as not written.
bool perfetto_thread_descriptor_emitted(const k_thread *thread) {
    for (int i = 0; i < CONFIG_PERFETTO_MAX_TRACKED_THREADS; i++) {
        if (tracked_threads[i] == thread) {
            return (tracked_thread_flags >> i) & 1;
        }
    }
    return false;
}

// The first pass looks for the thread's own slot, and only the second takes a free one, so a
// thread cannot hold two. When all 32 slots belong to others the thread stays unmarked, and
// perfetto_thread_descriptor_emitted keeps answering false for it.
void perfetto_mark_thread_descriptor_emitted(const k_thread *thread) {
    int slot = -1;
    for (int i = 0; i < CONFIG_PERFETTO_MAX_TRACKED_THREADS && slot < 0; i++) {
        if (tracked_threads[i] == thread) {
            slot = i;
        }
    }
    for (int i = 0; i < CONFIG_PERFETTO_MAX_TRACKED_THREADS && slot < 0; i++) {
        if (tracked_threads[i] == nullptr) {
            slot = i;
        }
    }
    if (slot >= 0) {
        tracked_threads[slot] = thread;
        tracked_thread_flags |= 1u << slot;
    }
}

void perfetto_emit_isr_track_descriptor(void) {
    perfetto_emit_track_descriptor(PERFETTO_UUID_ISR, PERFETTO_UUID_PROCESS, "ISR");
}

void perfetto_emit_slice_begin(uint64_t track_uuid, uint64_t name_iid, uint64_t category_iid) {
    _perfetto_emit_slice_begin(track_uuid, name_iid, nullptr, 0, category_iid);
}

void perfetto_emit_slice_end(uint64_t track_uuid) {
    if (perfetto_start()) {
        emit_slice_end_at(track_uuid, perfetto_get_timestamp_ns());
    }
}

void perfetto_emit_instant(uint64_t track_uuid, uint64_t name_iid, uint64_t category_iid) {
    if (!perfetto_start()) {
        return;
    }
    // As for a slice, the strings go out first so that the iids below can be resolved.
    emit_interned_data_if_needed(name_iid, category_iid);
    perfetto_protos_TracePacket packet = packet_at(perfetto_get_timestamp_ns());
    perfetto_protos_TrackEvent &event = event_packet(packet, perfetto_protos_TrackEvent_Type_TYPE_INSTANT, track_uuid);
    if (name_iid != 0) {
        event.which_name_field = perfetto_protos_TrackEvent_name_iid_tag;
        event.name_field.name_iid = name_iid;
    }
    if (category_iid != 0) {
        event.category_iids_count = 1;
        event.category_iids[0] = category_iid;
    }
    write_packet(packet);
}

void perfetto_emit_slice_with_duration(uint64_t track_uuid, const uint8_t *name_buf, size_t name_len,
                                       uint64_t start_ns, uint64_t duration_ns) {
    if (!perfetto_start()) {
        return;
    }
    emit_slice_begin_at(track_uuid, name_buf, name_len, start_ns);
    // Both times come from the caller and not from the clock: a start of 1000 and a duration of
    // 500 end the slice at 1500, whenever the call is made.
    emit_slice_end_at(track_uuid, start_ns + duration_ns);
}

void perfetto_emit_counter(uint64_t track_uuid, int64_t value) {
    perfetto_emit_counter_internal(track_uuid, value, perfetto_get_timestamp_ns());
}

// Lets a block of samples be written in one go, each with its own time.
void perfetto_emit_counter_at(uint64_t track_uuid, int64_t value, uint64_t timestamp_ns) {
    perfetto_emit_counter_internal(track_uuid, value, timestamp_ns);
}
