// The input-trace reader and the GPIO and ADC replay, in simulated time.
#include <gtest/gtest.h>

#include "platform/drivers/adc_emul.h"
#include "platform/drivers/gpio_emul.h"
#include "platform/kernel.h"
#include "platform/nsi.h"
#include "zephyr/drivers/gpio/gpio_emul_trace.h"
#include "zephyr/native_sim/nsi_perfetto_trace.h"
#include "tests/trace/trace_file.h"

namespace {

// Writes small traces to temporary files, loads them as the input trace and checks what the reader
// answers and what the GPIO and ADC emulators make of it as simulated time passes. The first query
// after loading ties trace time to simulated time: a trace that starts earlier is shifted so that
// its first event falls on that query, and a later one keeps its times. Expected times are
// therefore worked out from the clock read just before that query. GPIO edges are gathered by
// log_edge, and TearDown unloads the trace after each Replay test.
constexpr uint64_t kMs = 1000000;  // in nanoseconds

// Loads `events` as the input trace.
void use_trace(const std::vector<input_event> &events, const char *file = "input.pftrace") {
    nsi_perfetto_trace_set_path(write_temp_file(file, input_trace_bytes(events)).c_str());
    // A file that is missing or cannot be parsed leaves the trace disabled, so this also proves
    // that the bytes were accepted.
    ASSERT_TRUE(nsi_perfetto_trace_enabled());
}

// Where trace time `ts_ns` lands in simulated microseconds when the first
// query comes at `first_query_us` and the trace starts at `min_ns`.
uint64_t replay_time_us(uint64_t ts_ns, uint64_t min_ns, uint64_t first_query_us) {
    // With a trace starting at 2 ms and a first query at 7000 us, the offset is 5 ms and an event
    // at 5 ms lands at 10000 us. With a first query at 1000 us the offset is 0 and it lands at
    // 5000 us. The division drops parts of a microsecond.
    uint64_t offset = min_ns < first_query_us * 1000 ? first_query_us * 1000 - min_ns : 0;
    return (ts_ns + offset) / 1000;
}

struct edge_log {
    gpio_callback cb;
    std::vector<std::pair<uint64_t, int>> edges;  // (time, level)
};

void log_edge(const struct device *port, gpio_callback *cb, gpio_port_pins_t pins) {
    edge_log *log = reinterpret_cast<edge_log *>(cb);
    // The line comes from the lowest set bit of the callback's mask: BIT(6) gives 6. The mask must
    // not be zero, for which __builtin_ctz is undefined, and it should name a single line, since
    // only the lowest is read.
    gpio_pin_t pin = (gpio_pin_t)__builtin_ctz(log->cb.pin_mask);
    log->edges.emplace_back(nsi_hws_get_time(), gpio_pin_get_raw(port, pin));
}

// A conversion of ADC channel 1 against the supply; -1 when it fails.
int read_channel_1(uint8_t resolution) {
    const struct device *adc = device_get_binding("adc");
    adc_channel_cfg cfg = {};
    cfg.gain = ADC_GAIN_1;
    cfg.reference = ADC_REF_VDD_1;
    cfg.channel_id = 1;
    uint16_t raw = 0;
    adc_sequence seq = {};
    seq.channels = BIT(1);
    seq.buffer = &raw;
    seq.buffer_size = sizeof(raw);
    seq.resolution = resolution;
    // The set-up runs before the read, and a failure of either gives -1. A sample is at most 65535
    // and never negative as an int, so it cannot be mistaken for a failure.
    return adc_channel_setup(adc, &cfg) == 0 && adc_read(adc, &seq) == 0 ? raw : -1;
}

class Replay : public testing::Test {
protected:
    const struct device *gpio = device_get_binding("gpio_emul");
    // The callback is added before the interrupt is enabled, so the first edge already finds it.
    void watch(edge_log *log, gpio_pin_t pin, gpio_flags_t edges) {
        ASSERT_EQ(gpio_pin_configure(gpio, pin, GPIO_INPUT), 0);
        gpio_init_callback(&log->cb, log_edge, BIT(pin));
        ASSERT_EQ(gpio_add_callback(gpio, &log->cb), 0);
        ASSERT_EQ(gpio_pin_interrupt_configure(gpio, pin, edges), 0);
    }
    void TearDown() override {
        // Without this the next test would start with the old trace, and the check for 0 mV
        // without a trace would fail.
        nsi_perfetto_trace_set_path(nullptr);
    }
};

} // namespace

TEST_F(Replay, ReaderAnswersLatestAndNextByTrackName) {
    // The fourth field marks an instant event, which has a time but no value.
    use_trace({{"gpio_emul.05", 2 * kMs, 1}, {"gpio_emul.05", 5 * kMs, 0}, {"display_capture", 3 * kMs, 0, true}});
    // The first query fixes the offset: at time 0 the trace keeps its times.
    uint64_t first = nsi_hws_get_time() * 1000;
    // The same shift as in replay_time_us, kept in nanoseconds; 2 ms is the earliest event of this
    // trace.
    uint64_t offset = first > 2 * kMs ? first - 2 * kMs : 0;
    int64_t value = 42;
    uint64_t next = 0;
    // Once the clock has passed 2 ms, the shift puts the first event right at the first query, so
    // no moment before it is left to ask about.
    if (offset == 0) {
        EXPECT_FALSE(nsi_perfetto_trace_get_counter_int("gpio_emul.05", first, &value)) << "before the first event";
        // A query without an answer leaves the caller's variable alone.
        EXPECT_EQ(value, 42);
    }
    ASSERT_TRUE(nsi_perfetto_trace_get_counter_int("gpio_emul.05", 2 * kMs + offset, &value));
    EXPECT_EQ(value, 1) << "an event counts at its own time";
    ASSERT_TRUE(nsi_perfetto_trace_get_counter_int("gpio_emul.05", 9 * kMs + offset, &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(nsi_perfetto_trace_get_next_counter_time("gpio_emul.05", 2 * kMs + offset, &next));
    EXPECT_EQ(next, 5 * kMs + offset) << "strictly after";
    // The event at 5 ms is the last one on its track, and an event at the queried time itself does
    // not count as next.
    EXPECT_FALSE(nsi_perfetto_trace_get_next_counter_time("gpio_emul.05", 5 * kMs + offset, &next));
    ASSERT_TRUE(nsi_perfetto_trace_get_next_instant_time("display_capture", offset, &next));
    EXPECT_EQ(next, 3 * kMs + offset);
    // A track that holds only instants has no counter value to give.
    EXPECT_FALSE(nsi_perfetto_trace_get_counter_int("display_capture", 9 * kMs + offset, &value));
    EXPECT_FALSE(nsi_perfetto_trace_get_counter_int("gpio_emul.5", 9 * kMs + offset, &value)) << "exact names";
    // The track does have later events; the query fails because there is nowhere to store the
    // time.
    EXPECT_FALSE(nsi_perfetto_trace_get_next_counter_time("gpio_emul.05", 0, nullptr));
}

TEST_F(Replay, LateTraceKeepsItsTimesAndUndeclaredEventsDoNotCount) {
    // Starting 50 ms ahead of the clock keeps the offset at 0, so trace times can be compared
    // directly.
    uint64_t later = nsi_hws_get_time() * 1000 + 50 * kMs;
    // An event before its track's descriptor, then two descriptors of one uuid.
    std::vector<uint8_t> early = input_trace_bytes({{"adc.0", later, 111}});
    // Drops the first record, the descriptor: one tag byte, one length byte and the early[1] bytes
    // of its body. This holds while the body is shorter than 128 bytes, since its length then fits
    // one byte.
    std::vector<uint8_t> bytes(early.begin() + 2 + early[1], early.end());  // the event alone
    std::vector<uint8_t> declared = input_trace_bytes({{"adc.0", later + kMs, 222}});
    bytes.insert(bytes.end(), declared.begin(), declared.end());
    std::vector<uint8_t> renamed = input_trace_bytes({{"adc.9", later + 2 * kMs, 333}});  // uuid 100 again
    bytes.insert(bytes.end(), renamed.begin(), renamed.end());
    nsi_perfetto_trace_set_path(write_temp_file("late.pftrace", bytes).c_str());
    ASSERT_TRUE(nsi_perfetto_trace_enabled());
    int64_t value = 0;
    uint64_t next = 0;
    ASSERT_TRUE(nsi_perfetto_trace_get_next_counter_time("adc.0", nsi_hws_get_time() * 1000, &next));
    EXPECT_EQ(next, later + kMs) << "offset 0, and the early event was dropped";
    EXPECT_FALSE(nsi_perfetto_trace_get_next_counter_time("adc.9", 0, &next)) << "the first name of a uuid holds";
    ASSERT_TRUE(nsi_perfetto_trace_get_counter_int("adc.0", later + 3 * kMs, &value));
    // The value was written under the name adc.9, but with the uuid already bound to adc.0, so it
    // counts there.
    EXPECT_EQ(value, 333) << "events reach the track of their uuid";
}

TEST_F(Replay, BrokenFilesCountAsNoTrace) {
    nsi_perfetto_trace_set_path((std::string(trace_test_dir()) + "/missing.pftrace").c_str());
    EXPECT_FALSE(nsi_perfetto_trace_enabled());
    std::vector<uint8_t> bytes = input_trace_bytes({{"adc.0", 0, 1}});
    // The length prefix now promises one byte more than the file holds.
    bytes.pop_back();  // the last record runs past the end
    nsi_perfetto_trace_set_path(write_temp_file("cut.pftrace", bytes).c_str());
    EXPECT_FALSE(nsi_perfetto_trace_enabled());
    int64_t value;
    EXPECT_FALSE(nsi_perfetto_trace_get_counter_int("adc.0", 0, &value));
}

TEST_F(Replay, PinLevelsAndEdgesAtTheTraceTimes) {
    edge_log rising, both;
    watch(&rising, 5, GPIO_INT_EDGE_RISING);
    watch(&both, 6, GPIO_INT_EDGE_BOTH);
    use_trace({{"gpio_emul.05", 2 * kMs, 1}, {"gpio_emul.05", 5 * kMs, 0}, {"gpio_emul.06", 2 * kMs, 1},
               {"gpio_emul.06", 5 * kMs, 0}});
    // Read directly before the replay starts, because the replay's first query fixes the offset at
    // this time.
    uint64_t start = nsi_hws_get_time();
    gpio_emul_trace_init_bottom(gpio);
    uint64_t at2 = replay_time_us(2 * kMs, 2 * kMs, start), at5 = replay_time_us(5 * kMs, 2 * kMs, start);
    // Ends 1 us after the first step.
    k_busy_wait((uint32_t)(at2 - start + 1));
    EXPECT_EQ(gpio_pin_get_raw(gpio, 5), 1);
    // From at2 + 1 this wait ends at at5 - 1, the last microsecond before the fall.
    k_busy_wait((uint32_t)(at5 - at2 - 2));
    EXPECT_EQ(gpio_pin_get_raw(gpio, 5), 1) << "high until the 5 ms step";
    k_msleep(20);
    EXPECT_EQ(gpio_pin_get_raw(gpio, 5), 0);
    EXPECT_EQ(rising.edges, (std::vector<std::pair<uint64_t, int>>{{at2, 1}}));
    EXPECT_EQ(both.edges, (std::vector<std::pair<uint64_t, int>>{{at2, 1}, {at5, 0}}))
        << "both lines changed in each step and both were delivered";
    // The logs are local variables, so their callbacks must leave the port before the test
    // returns.
    gpio_remove_callback(gpio, &rising.cb);
    gpio_remove_callback(gpio, &both.cb);
}

TEST_F(Replay, StepWithinTheSameMicrosecondComesOneMicrosecondLater) {
    edge_log both;
    watch(&both, 7, GPIO_INT_EDGE_BOTH);
    // The events lie 500 ns apart, and both 10000000 and 10000500 ns become 10000 us. The second
    // step is moved to the next microsecond, so that both levels are seen and two edges arrive.
    use_trace({{"gpio_emul.07", 10 * kMs, 1}, {"gpio_emul.07", 10 * kMs + 500, 0}});
    uint64_t start = nsi_hws_get_time();
    gpio_emul_trace_init_bottom(gpio);
    k_msleep(30);
    uint64_t at10 = replay_time_us(10 * kMs, 10 * kMs, start);
    EXPECT_EQ(both.edges, (std::vector<std::pair<uint64_t, int>>{{at10, 1}, {at10 + 1, 0}}));
    gpio_remove_callback(gpio, &both.cb);
}

TEST_F(Replay, AnalogLevelsInMillivoltsWithNegativeAsZero) {
    EXPECT_EQ(read_channel_1(16), 0) << "no input trace: 0 mV";
    // The last level does not fit 32 bits, so it also tests a value far beyond the millivolt
    // range.
    use_trace({{"adc.1", 0, -200}, {"adc.1", 10 * kMs, 1650}, {"adc.1", 20 * kMs, 9000000000}});
    EXPECT_EQ(read_channel_1(16), 0) << "-200 mV reads as 0";
    // The first read tied the event at 0 to that moment, so 10000 us later the clock has reached
    // the event at 10 ms, which counts from its own time on.
    k_busy_wait(10000);
    EXPECT_EQ(read_channel_1(16), 32767) << "1650 mV of 3300";
    k_busy_wait(10000);
    EXPECT_EQ(read_channel_1(16), 65535) << "a level beyond the range clamps to full scale";
}

// Replays the trace that test_trace_files.py writes with tools/inputtrace.py
// from its description and names with -input-trace.
TEST(ToolTrace, ReplaysTheDescription) {
    if (!nsi_perfetto_trace_enabled()) {
        GTEST_SKIP() << "run by test_trace_files.py with -input-trace";
    }
    const struct device *gpio = device_get_binding("gpio_emul");
    edge_log five, six;
    for (auto [log, pin] : {std::pair{&five, 5}, std::pair{&six, 6}}) {
        ASSERT_EQ(gpio_pin_configure(gpio, pin, GPIO_INPUT), 0);
        gpio_init_callback(&log->cb, log_edge, BIT(pin));
        ASSERT_EQ(gpio_add_callback(gpio, &log->cb), 0);
        ASSERT_EQ(gpio_pin_interrupt_configure(gpio, pin, GPIO_INT_EDGE_BOTH), 0);
    }
    // At clock 0 the offset is 0, which is why the edges below can be given as fixed times.
    ASSERT_EQ(nsi_hws_get_time(), 0u) << "the replay starts with the board";
    // 12 ms passes the last edge at 5 ms.
    k_msleep(12);
    using edges = std::vector<std::pair<uint64_t, int>>;
    EXPECT_EQ(five.edges, (edges{{2000, 1}, {5000, 0}}));
    EXPECT_EQ(six.edges, (edges{{2000, 1}}));

    EXPECT_EQ(read_channel_1(12), 2047) << "1650 mV at 12 bits";
    uint64_t next = 0;
    // The query starts from time 0 and not from the current time, so it finds the first instant on
    // the track.
    ASSERT_TRUE(nsi_perfetto_trace_get_next_instant_time("display_capture", 0, &next));
    EXPECT_EQ(next, 15 * kMs);
}
