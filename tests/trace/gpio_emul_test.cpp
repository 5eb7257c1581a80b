// The emulated GPIO controller through the GPIO interface: configuration,
// levels, active-low lines, and edge callbacks fired by the outside.
#include <gtest/gtest.h>

#include "platform/drivers/gpio_emul.h"
#include "platform/kernel.h"
#include "platform/nsi.h"

namespace {

// Drives the emulated GPIO port from both sides: as the program, through the pin and port calls,
// and as the outside world, through gpio_emul_input_set. An injected edge runs record_edge inside
// the injecting call, which stores time, lines and level in the recording_callback around the
// gpio_callback. The tests then compare these records. The port outlives a single test, so tests
// use different lines, and callbacks held in local variables are removed before the test ends.
struct edge_record {
    uint64_t time_us;
    gpio_port_pins_t pins;
    int level;  // of the callback's first line, read in the handler
};

// pin must be set before the interrupt is enabled, because record_edge reads the level of that
// line.
struct recording_callback {
    gpio_callback cb;  // first: the handler finds the record from it
    gpio_pin_t pin;
    std::vector<edge_record> edges;
};

void record_edge(const struct device *port, gpio_callback *cb, gpio_port_pins_t pins) {
    recording_callback *rec = reinterpret_cast<recording_callback *>(cb);
    // Time and level are taken inside the handler, so they show the moment of the edge and not the
    // later moment of the check.
    rec->edges.push_back({nsi_hws_get_time(), pins, gpio_pin_get_raw(port, rec->pin)});
}

class GpioEmul : public testing::Test {
protected:
    const struct device *gpio = device_get_binding("gpio_emul");
    void SetUp() override {
        ASSERT_NE(gpio, nullptr);
    }
    // An input line with interrupts on `edges` and a recording callback.
    void watch(recording_callback *rec, gpio_pin_t pin, gpio_flags_t edges, gpio_flags_t pull = 0) {
        rec->pin = pin;
        ASSERT_EQ(gpio_pin_configure(gpio, pin, GPIO_INPUT | pull), 0);
        gpio_init_callback(&rec->cb, record_edge, BIT(pin));
        ASSERT_EQ(gpio_add_callback(gpio, &rec->cb), 0);
        // The interrupt comes last, after the level has settled and the callback is in place; a
        // pull-up taking effect during configuration is therefore not recorded.
        ASSERT_EQ(gpio_pin_interrupt_configure(gpio, pin, edges), 0);
    }
    // Needed before rec goes out of scope, since the port would otherwise keep a callback inside a
    // dead variable. The interrupt is switched off first.
    void unwatch(recording_callback *rec) {
        gpio_pin_interrupt_configure(gpio, rec->pin, GPIO_INT_DISABLE);
        gpio_remove_callback(gpio, &rec->cb);
    }
};

} // namespace

TEST_F(GpioEmul, LevelsOfEachConfiguration) {
    struct row {
        gpio_flags_t flags;
        int outside;  // -1: never driven from outside
        int level;
    };
    // A pull decides the level only while nothing drives the line from outside. An output shows
    // its own level whatever the outside does, and a disconnected line reads 0 even when driven
    // high. ACTIVE on an active-low line means a physical 0.
    const row rows[] = {
        {GPIO_INPUT, -1, 0},
        {GPIO_INPUT | GPIO_PULL_UP, -1, 1},
        {GPIO_INPUT | GPIO_PULL_DOWN, -1, 0},
        {GPIO_INPUT | GPIO_PULL_UP, 0, 0},
        {GPIO_INPUT, 1, 1},
        {GPIO_OUTPUT_HIGH, 0, 1},
        {GPIO_OUTPUT_LOW, 1, 0},
        {GPIO_OUTPUT_ACTIVE | GPIO_ACTIVE_LOW, -1, 0},
        {GPIO_INPUT | GPIO_OUTPUT_HIGH, 0, 1},
        {GPIO_DISCONNECTED, 1, 0},
    };
    // Each row takes a fresh line, 10 to 19, so an outside level set for one row cannot affect the
    // next.
    gpio_pin_t pin = 10;
    for (const row &r : rows) {
        if (r.outside >= 0) {
            // The outside level is set before the line is configured, so configuration has to pick
            // up a level that is already there.
            ASSERT_EQ(gpio_emul_input_set(gpio, pin, r.outside), 0);
        }
        ASSERT_EQ(gpio_pin_configure(gpio, pin, r.flags), 0) << "flags " << std::hex << r.flags;
        EXPECT_EQ(gpio_pin_get_raw(gpio, pin), r.level) << "flags " << std::hex << r.flags;
        gpio_flags_t flags;
        ASSERT_EQ(gpio_emul_flags_get(gpio, pin, &flags), 0);
        EXPECT_EQ(flags, r.flags);
        pin++;
    }
}

TEST_F(GpioEmul, OutsideLevelShowsOnceTheLineIsAnInput) {
    ASSERT_EQ(gpio_pin_configure(gpio, 21, GPIO_OUTPUT_LOW), 0);
    // The level is accepted and remembered while the line is an output, and appears once the line
    // turns into an input.
    ASSERT_EQ(gpio_emul_input_set(gpio, 21, 1), 0);
    EXPECT_EQ(gpio_pin_get_raw(gpio, 21), 0) << "the line drives its own output";
    ASSERT_EQ(gpio_pin_configure(gpio, 21, GPIO_INPUT), 0);
    EXPECT_EQ(gpio_pin_get_raw(gpio, 21), 1);
}

TEST_F(GpioEmul, RawWritesAndActiveLowLines) {
    ASSERT_EQ(gpio_pin_configure(gpio, 1, GPIO_OUTPUT_LOW), 0);
    ASSERT_EQ(gpio_pin_configure(gpio, 2, GPIO_OUTPUT_INACTIVE | GPIO_ACTIVE_LOW), 0);
    EXPECT_EQ(gpio_emul_output_get(gpio, 2), 1) << "inactive on an active-low line is high";
    ASSERT_EQ(gpio_port_set_bits_raw(gpio, BIT(1)), 0);
    EXPECT_EQ(gpio_emul_output_get(gpio, 1), 1);
    // gpio_pin_set takes the logical value: 1 means active, which on this line is a physical 0.
    ASSERT_EQ(gpio_pin_set(gpio, 2, 1), 0);
    EXPECT_EQ(gpio_emul_output_get(gpio, 2), 0);
    EXPECT_EQ(gpio_pin_get(gpio, 2), 1);
    ASSERT_EQ(gpio_port_toggle_bits(gpio, BIT(1) | BIT(2)), 0);
    gpio_port_value_t values = 0;
    ASSERT_EQ(gpio_emul_output_get_masked(gpio, BIT(1) | BIT(2), &values), 0);
    EXPECT_EQ(values, BIT(2));
    ASSERT_EQ(gpio_port_clear_bits_raw(gpio, BIT(2)), 0);
    ASSERT_EQ(gpio_port_get_raw(gpio, &values), 0);
    EXPECT_EQ(values & (BIT(1) | BIT(2)), 0u);
    ASSERT_EQ(gpio_port_get(gpio, &values), 0);
    EXPECT_EQ(values & BIT(2), BIT(2)) << "logical read of an active-low line";
    EXPECT_EQ(gpio_emul_output_get(gpio, 30), -EINVAL) << "not an output";
}

TEST_F(GpioEmul, RefusedConfigurations) {
    EXPECT_EQ(gpio_pin_configure(gpio, 4, GPIO_OUTPUT | GPIO_OPEN_DRAIN), -ENOTSUP);
    EXPECT_EQ(gpio_pin_configure(gpio, 4, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(gpio, 32, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_emul_input_set(gpio, 32, 1), -EINVAL);
    ASSERT_EQ(gpio_pin_configure(gpio, 4, GPIO_INPUT), 0);
    EXPECT_EQ(gpio_pin_interrupt_configure(gpio, 4, GPIO_INT_LEVEL_HIGH), -ENOTSUP);
    ASSERT_EQ(gpio_pin_configure(gpio, 4, GPIO_OUTPUT_LOW), 0);
    EXPECT_EQ(gpio_pin_interrupt_configure(gpio, 4, GPIO_INT_EDGE_BOTH), -ENOTSUP) << "edges only on inputs";
    gpio_callback cb;
    gpio_init_callback(&cb, record_edge, BIT(4));
    // This callback was never added, so there is nothing to remove.
    EXPECT_EQ(gpio_remove_callback(gpio, &cb), -EINVAL);
}

TEST_F(GpioEmul, InjectedEdgesRunCallbacksAtOnce) {
    recording_callback both, rising;
    watch(&both, 26, GPIO_INT_EDGE_BOTH);
    watch(&rising, 27, GPIO_INT_EDGE_RISING, GPIO_PULL_UP);
    EXPECT_EQ(rising.edges.size(), 0u) << "a pull-up at configuration is no edge of an interrupt set later";
    // Simulated time moves on only when the test waits, so the records can be compared exactly: t0
    // for the first edge and t0 + 100 after the busy wait.
    uint64_t t0 = nsi_hws_get_time();
    gpio_emul_input_set(gpio, 26, 1);
    ASSERT_EQ(both.edges.size(), 1u) << "the handler ran before the injection returned";
    k_busy_wait(100);
    gpio_emul_input_set(gpio, 26, 1);
    gpio_emul_input_set(gpio, 26, 0);
    gpio_emul_input_set(gpio, 27, 0);
    gpio_emul_input_set(gpio, 27, 1);
    ASSERT_EQ(both.edges.size(), 2u);
    EXPECT_EQ(both.edges[0].time_us, t0);
    EXPECT_EQ(both.edges[0].level, 1);
    EXPECT_EQ(both.edges[1].time_us, t0 + 100);
    EXPECT_EQ(both.edges[1].level, 0);
    EXPECT_EQ(both.edges[1].pins, BIT(26));
    ASSERT_EQ(rising.edges.size(), 1u) << "the fall of line 27 does not interrupt";
    EXPECT_EQ(rising.edges[0].level, 1);
    unwatch(&both);
    unwatch(&rising);
    gpio_emul_input_set(gpio, 26, 1);
    EXPECT_EQ(both.edges.size(), 2u) << "removed callbacks are not called";
}

TEST_F(GpioEmul, LogicalEdgesOfActiveLowLines) {
    recording_callback to_active;
    to_active.pin = 28;
    // Driving the line high first makes it start out inactive, so configuration leaves no edge
    // pending.
    gpio_emul_input_set(gpio, 28, 1);
    ASSERT_EQ(gpio_pin_configure(gpio, 28, GPIO_INPUT | GPIO_ACTIVE_LOW), 0);
    gpio_init_callback(&to_active.cb, record_edge, BIT(28));
    ASSERT_EQ(gpio_add_callback(gpio, &to_active.cb), 0);
    ASSERT_EQ(gpio_pin_interrupt_configure(gpio, 28, GPIO_INT_EDGE_TO_ACTIVE), 0);
    // Repeating the level changes nothing; the single record must come from the fall after it.
    gpio_emul_input_set(gpio, 28, 1);
    gpio_emul_input_set(gpio, 28, 0);
    ASSERT_EQ(to_active.edges.size(), 1u);
    EXPECT_EQ(to_active.edges[0].level, 0) << "an active-low line becomes active on its falling edge";
    unwatch(&to_active);
}

TEST_F(GpioEmul, SeveralLinesChangingTogetherAllInterrupt) {
    recording_callback a, b;
    watch(&a, 24, GPIO_INT_EDGE_BOTH);
    watch(&b, 25, GPIO_INT_EDGE_BOTH);
    gpio_callback shared;
    std::vector<gpio_port_pins_t> shared_pins;
    // gpio_init_callback gets the lambda as a plain function pointer, which cannot capture, so it
    // reaches the local vector through a static pointer. The callback is removed before that
    // vector goes away.
    static std::vector<gpio_port_pins_t> *sink;
    sink = &shared_pins;
    gpio_init_callback(
        &shared, [](const struct device *, gpio_callback *, gpio_port_pins_t pins) { sink->push_back(pins); },
        BIT(24) | BIT(25));
    ASSERT_EQ(gpio_add_callback(gpio, &shared), 0);
    // One masked call raises both lines. The callbacks of a and b each run once, and the shared
    // one runs once with both bits set instead of twice with one.
    ASSERT_EQ(gpio_emul_input_set_masked(gpio, BIT(24) | BIT(25), BIT(24) | BIT(25)), 0);
    EXPECT_EQ(a.edges.size(), 1u);
    EXPECT_EQ(b.edges.size(), 1u);
    EXPECT_EQ(shared_pins, std::vector<gpio_port_pins_t>{BIT(24) | BIT(25)}) << "one interrupt for both lines";
    gpio_remove_callback(gpio, &shared);
    unwatch(&a);
    unwatch(&b);
}
