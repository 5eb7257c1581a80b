// The kernel's trace hooks and the device tracks: what thread switches,
// semaphores, mutexes, interrupts, idling, GPIO writes, I2S blocks and DAC
// writes put in the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/drivers/gpio.h"
#include "platform/nsi.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"
#include "tests/trace/trace_file.h"

namespace {

constexpr unsigned kTestIrq = 20;

// The events of the packets, by kind.
struct event_counts {
    int begins = 0;
    int ends = 0;
};

// A track with no slice events gets no entry, so indexing the result with its uuid yields 0 begins
// and 0 ends, which looks balanced. Check separately that the track has slices before relying on
// equal counts.
std::map<uint64_t, event_counts> slices_by_track(const std::vector<perfetto_protos_TracePacket> &packets) {
    std::map<uint64_t, event_counts> tracks;
    for (const auto &packet : packets) {
        if (packet.which_data != perfetto_protos_TracePacket_track_event_tag) {
            continue;
        }
        const auto &event = packet.data.track_event;
        if (event.type == perfetto_protos_TrackEvent_Type_TYPE_SLICE_BEGIN) {
            tracks[event.track_uuid].begins++;
        } else if (event.type == perfetto_protos_TrackEvent_Type_TYPE_SLICE_END) {
            tracks[event.track_uuid].ends++;
        }
    }
    return tracks;
}

// Named slice begins on a track, in order.
std::vector<uint64_t> begin_names(const std::vector<perfetto_protos_TracePacket> &packets, uint64_t track) {
    std::vector<uint64_t> names;
    for (const auto &packet : packets) {
        // Binding the reference reads nothing. The condition tests which_data first, because data
        // is a oneof union and a descriptor packet's bytes would otherwise be taken for an event.
        const auto &event = packet.data.track_event;
        if (packet.which_data == perfetto_protos_TracePacket_track_event_tag && event.track_uuid == track &&
            event.type == perfetto_protos_TrackEvent_Type_TYPE_SLICE_BEGIN) {
            // Reads the name as an interned id without looking at which_name_field, so use this on
            // tracks whose slices are named by iid, not by inline text.
            names.push_back(event.name_field.name_iid);
        }
    }
    return names;
}

// Counter samples on one track: (time in ns, value).
std::vector<std::pair<uint64_t, int64_t>> counters(const std::vector<perfetto_protos_TracePacket> &packets,
                                                   uint64_t track) {
    std::vector<std::pair<uint64_t, int64_t>> samples;
    for (const auto &packet : packets) {
        const auto &event = packet.data.track_event;
        if (packet.which_data == perfetto_protos_TracePacket_track_event_tag && event.track_uuid == track &&
            event.type == perfetto_protos_TrackEvent_Type_TYPE_COUNTER) {
            samples.emplace_back(packet.timestamp, event.counter_value_field.counter_value);
        }
    }
    return samples;
}

const uint64_t kRunning = 1, kIsr = 2, kIdle = 3, kSemTake = 4, kSemGive = 5, kMutexLock = 6, kMutexUnlock = 7;

// Starts at 0 so that the worker's take has to block. Both tests using it leave the count at 0
// again: the worker consumes the give in one, a non-waiting take does so in the other.
K_SEM_DEFINE(worker_sem, 0, 1);
K_MUTEX_DEFINE(worker_mutex);
k_thread worker;
K_THREAD_STACK_DEFINE(worker_stack, 2048);

// The order of these calls is the order of slices that ThreadTrackWithBalancedSlices expects on
// the worker's track.
void worker_entry(void *, void *, void *) {
    k_sem_take(&worker_sem, K_FOREVER);
    k_mutex_lock(&worker_mutex, K_FOREVER);
    k_mutex_unlock(&worker_mutex);
}

// No thread waits on the semaphore when this runs, so the give stays as a count of 1 for the test
// to collect afterwards.
void give_from_isr(const void *) {
    k_sem_give(&worker_sem);
}

} // namespace

TEST(KernelHooks, ThreadTrackWithBalancedSlices) {
    ASSERT_TRUE(perfetto_start());
    // Taken after the start, so the process descriptor and track tree that a first start writes
    // stay outside the packets examined.
    size_t from = trace_file_size();
    k_thread_create(&worker, worker_stack, K_THREAD_STACK_SIZEOF(worker_stack), worker_entry, nullptr, nullptr,
                    nullptr, K_PRIO_PREEMPT(1), 0, K_NO_WAIT);
    // Renaming writes a second descriptor with the same uuid, which is why the loop below collects
    // two names for one track.
    k_thread_name_set(&worker, "worker");
    k_msleep(10);  // the worker blocks in sem_take
    k_sem_give(&worker_sem);
    // The join has to succeed before the packets are read: only an ended thread has its last
    // Running slice closed.
    ASSERT_EQ(k_thread_join(&worker, K_MSEC(100)), 0);
    auto packets = trace_packets(from);

    uint64_t worker_uuid = perfetto_get_thread_uuid(&worker);
    std::vector<std::string> names;
    for (const auto &packet : packets) {
        const auto &track = packet.data.track_descriptor;
        if (packet.which_data == perfetto_protos_TracePacket_track_descriptor_tag && track.uuid == worker_uuid) {
            names.push_back(track.name);
            // The tid is the low 32 bits of the thread object's address, so the expected value
            // goes through the same narrowing cast.
            EXPECT_EQ(track.thread.tid, (int32_t)(uintptr_t)&worker);
            EXPECT_EQ(track.parent_uuid, 1u);
        }
    }
    char unnamed[32];
    snprintf(unnamed, sizeof(unnamed), "thread_%p", (void *)&worker);
    EXPECT_EQ(names, (std::vector<std::string>{unnamed, "worker"})) << "created unnamed, then renamed";

    // Running, sem_take (blocks: its slice ends at the switch-out), Running
    // again, mutex_lock, mutex_unlock; every slice of the ended thread is
    // closed.
    EXPECT_EQ(begin_names(packets, worker_uuid),
              (std::vector<uint64_t>{kRunning, kSemTake, kRunning, kMutexLock, kMutexUnlock}));
    // The name check above has already shown five begins on this track, so equality here cannot be
    // the empty 0 == 0 case.
    event_counts worker_slices = slices_by_track(packets)[worker_uuid];
    EXPECT_EQ(worker_slices.begins, worker_slices.ends);
    // The give is traced on the track of the thread that calls it. The main thread may have other
    // slices in this window, so the check looks for the name instead of comparing the whole list.
    std::vector<uint64_t> main_names = begin_names(packets, perfetto_get_thread_uuid(k_current_get()));
    EXPECT_NE(std::find(main_names.begin(), main_names.end(), kSemGive), main_names.end());
}

TEST(KernelHooks, InterruptsAndIdle) {
    ASSERT_TRUE(perfetto_start());
    size_t from = trace_file_size();
    posix_isr_declare(kTestIrq, 0, give_from_isr, nullptr);
    irq_enable(kTestIrq);
    hw_irq_ctrl_set_irq(kTestIrq);
    k_msleep(10);
    auto packets = trace_packets(from);
    // With K_NO_WAIT the take succeeds only if the handler's give was counted. It also puts the
    // semaphore back to 0, and it comes after the packets are read so that its own trace events
    // are not among them.
    ASSERT_EQ(k_sem_take(&worker_sem, K_NO_WAIT), 0) << "the handler ran";

    // The test line's handler and the timer's that ends the sleep.
    EXPECT_EQ(begin_names(packets, PERFETTO_UUID_ISR), (std::vector<uint64_t>{kIsr, kIsr}));
    bool isr_declared = false, idle_seen = false;
    // Searches the whole file, because an interrupt before this test may already have declared the
    // ISR track.
    for (const auto &packet : trace_packets(0)) {
        isr_declared |= packet.which_data == perfetto_protos_TracePacket_track_descriptor_tag &&
                        packet.data.track_descriptor.uuid == PERFETTO_UUID_ISR &&
                        strcmp(packet.data.track_descriptor.name, "ISR") == 0;
    }
    for (const auto &packet : packets) {
        const auto &event = packet.data.track_event;
        idle_seen |= packet.which_data == perfetto_protos_TracePacket_track_event_tag &&
                     event.type == perfetto_protos_TrackEvent_Type_TYPE_INSTANT && event.track_uuid == 1 &&
                     event.name_field.name_iid == kIdle && event.category_iids[0] == 1;
    }
    EXPECT_TRUE(isr_declared) << "an interrupt declares the ISR track";
    EXPECT_TRUE(idle_seen) << "sleeping shows an Idle instant on the process track";
    EXPECT_EQ(slices_by_track(packets)[PERFETTO_UUID_ISR].ends, 2);
}

TEST(DeviceTracks, GpioWritesTraceChangedOutputLevels) {
    const struct device *gpio = device_get_binding("gpio_emul");
    ASSERT_NE(gpio, nullptr);
    // Sets a known low level before the trace window opens, so the first write of 1 below is a
    // change.
    ASSERT_EQ(gpio_pin_configure(gpio, 3, GPIO_OUTPUT_LOW), 0);
    ASSERT_TRUE(perfetto_start());
    size_t from = trace_file_size();
    gpio_pin_set_raw(gpio, 3, 1);
    // Separates the two expected samples by 5 us, the 5000 ns in the expectation.
    k_busy_wait(5);
    gpio_pin_set_raw(gpio, 3, 1);
    // Pin 3 falls from 1 to 0 and gives a sample. Pin 5 does not change level, so neither this
    // call nor the next gives one for it.
    gpio_port_clear_bits_raw(gpio, BIT(3) | BIT(5));
    gpio_port_clear_bits_raw(gpio, BIT(5));
    gpio_port_set_masked_raw(gpio, BIT(3), BIT(3));  // not a set-bits call: untraced
    auto packets = trace_packets(from);
    // One cycle counts as 1000 ns here. Simulated time has not moved since the clear, so t is also
    // that sample's timestamp.
    uint64_t t = k_cycle_get_64() * 1000;
    EXPECT_EQ(counters(packets, 0x2903),
              (std::vector<std::pair<uint64_t, int64_t>>{{t - 5000, 1}, {t, 0}}));
    EXPECT_TRUE(counters(packets, 0x2905).empty());
    // The masked set left pin 3 high; this returns it to low.
    gpio_port_clear_bits_raw(gpio, BIT(3));
}

TEST(DeviceTracks, I2sBlocksBecomeLeftAndRightSamples) {
    // The two devices differ only in name, and only blocks from i2s_sdl are expected in the trace.
    const struct device i2s = {"i2s_sdl", nullptr, nullptr, nullptr, nullptr, nullptr, INIT_DEFERRED, 0};
    const struct device other = {"i2s_other", nullptr, nullptr, nullptr, nullptr, nullptr, INIT_DEFERRED, 0};
    const int16_t stereo[] = {100, -100, 2000, -32768};
    const int8_t mono[] = {-5, 7};
    ASSERT_TRUE(perfetto_start());
    size_t from = trace_file_size();
    // Eight bytes are two stereo frames. The first is stamped 1000 ns, the second 1000 +
    // 1000000000 / 48000 = 21833 ns, rounded down.
    perfetto_i2s_emit_samples(&i2s, stereo, sizeof(stereo), 16, 2, 48000, 1000);
    // Mono samples go to both tracks with their 8-bit values unscaled; at 8000 Hz the second comes
    // 125000 ns after the first.
    perfetto_i2s_emit_samples(&i2s, mono, sizeof(mono), 8, 1, 8000, 0);
    perfetto_i2s_emit_samples(&other, stereo, sizeof(stereo), 16, 2, 48000, 0);
    // Rate 0 gives no samples, and neither does the next call, whose 3 bytes are less than one
    // 4-byte frame.
    perfetto_i2s_emit_samples(&i2s, stereo, sizeof(stereo), 16, 2, 0, 0);
    perfetto_i2s_emit_samples(&i2s, stereo, 3, 16, 2, 48000, 0);
    auto packets = trace_packets(from);
    using samples = std::vector<std::pair<uint64_t, int64_t>>;
    EXPECT_EQ(counters(packets, PERFETTO_UUID_I2S_BASE), (samples{{1000, 100}, {21833, 2000}, {0, -5}, {125000, 7}}));
    EXPECT_EQ(counters(packets, PERFETTO_UUID_I2S_BASE + 1),
              (samples{{1000, -100}, {21833, -32768}, {0, -5}, {125000, 7}}));
}

TEST(DeviceTracks, DacWritesAndUartTracks) {
    const struct device *uart1 = device_get_binding("uart_1");
    const struct device dac = {"dac", nullptr, nullptr, nullptr, nullptr, nullptr, INIT_DEFERRED, 0};
    ASSERT_TRUE(perfetto_start());
    size_t from = trace_file_size();
    perfetto_dac_emit_write(&dac, 3, 1650);
    // Channels run from 0 to 7. Channel 8 would compute 0x4008, the uuid of the DAC group, so it
    // must write nothing; nor may a device that is not the DAC.
    perfetto_dac_emit_write(&dac, 8, 1);
    perfetto_dac_emit_write(uart1, 3, 2);
    auto packets = trace_packets(from);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data.track_event.track_uuid, 0x4003u);
    EXPECT_EQ(packets[0].data.track_event.counter_value_field.counter_value, 1650);

    uint64_t group = 0, tx = 0, rx = 0;
    ASSERT_TRUE(perfetto_get_uart_track_uuids(uart1, &group, &tx, &rx));
    EXPECT_EQ(group, 8304u);
    EXPECT_EQ(tx, 8305u);
    EXPECT_EQ(rx, 8306u);
    // Null is accepted for the uuids a caller does not want.
    EXPECT_TRUE(perfetto_get_uart_track_uuids(device_get_binding("uart"), nullptr, &tx, nullptr));
    EXPECT_EQ(tx, 8301u);
    EXPECT_FALSE(perfetto_get_uart_track_uuids(&dac, &group, &tx, &rx));
}
