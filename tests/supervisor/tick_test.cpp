// The supervisor's time base: milliseconds from ticks, the delay that runs
// background work and stops early for a pending exception, and the counted
// tick requests.
#include <gtest/gtest.h>

#include "supervisor/background_callback.h"
#include "supervisor/shared/tick.h"
#include "tests/core/core_fixture.h"
#include "tests/supervisor/fake_clock.h"

namespace {

class TickTest : public CoreTest {
protected:
    // Only the clock, the idle count and the background count restart at zero. The tick and
    // filesystem counters run on through the tests, so those tests compare against values noted at
    // their start.
    void SetUp() override {
        CoreTest::SetUp();
        clock_subticks = 0;
        idles = 0;
        background_tasks = 0;
        QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    }
};

TEST_F(TickTest, MillisecondsFromTicks) {
    // A second has 1024 ticks of 32 subticks each. One tick less is 1023 * 1000 / 1024 = 999.02
    // ms, which gives 999.
    clock_subticks = 1024 * 32;
    EXPECT_EQ(supervisor_ticks_ms64(), 1000u);
    clock_subticks = 1023 * 32;
    EXPECT_EQ(supervisor_ticks_ms64(), 999u) << "rounded down";
    // The first term is 2^32 ms in whole ticks and the second adds 100 ticks, so the time is 97 ms
    // past the 32-bit range and the low half reads 97.
    clock_subticks = ((uint64_t)1 << 32) * 1024 / 1000 * 32 + 32 * 100;
    EXPECT_EQ(supervisor_ticks_ms32(), (uint32_t)supervisor_ticks_ms64()) << "the low 32 bits";
}

TEST_F(TickTest, DelayWaitsItsTimeIdlingForWholeTicks) {
    ql_hal_delay_ms(1000);
    // 32768 subticks are the full 1000 ms. The margin of two ticks allows for the quarter tick
    // that each background pass adds and for waits in whole ticks.
    EXPECT_GE(clock_subticks, 32768u);
    EXPECT_LT(clock_subticks, 32768u + 32 * 2) << "no more than the delay and a tick";
    EXPECT_GE(idles, 1);
    EXPECT_GE(background_tasks, 1);
}

TEST_F(TickTest, ZeroDelayRunsNothing) {
    ql_hal_delay_ms(0);
    EXPECT_EQ(background_tasks, 0);
    EXPECT_EQ(clock_subticks, 0u);
}

TEST_F(TickTest, PendingExceptionEndsTheDelayAtOnce) {
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception));
    ql_hal_delay_ms(5000);
    // The exception was there before the call, so not even one background pass may run.
    EXPECT_EQ(background_tasks, 0);
    EXPECT_EQ(idles, 0);
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
}

background_callback_t interrupter;
void make_interrupt_pending(void *) {
    ql_sched_keyboard_interrupt();
}

TEST_F(TickTest, ExceptionMadePendingByACallbackEndsTheDelay) {
    // Nothing is pending when the delay starts; its first background pass runs this callback, and
    // the delay has to look again before it idles.
    background_callback_add(&interrupter, make_interrupt_pending, nullptr);
    ql_hal_delay_ms(5000);
    EXPECT_EQ(idles, 0) << "the delay returned after the pass that made the exception pending";
    EXPECT_NE(QL_STATE_THREAD(ql_pending_exception), QL_OBJ_NULL);
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
}

TEST_F(TickTest, TickRequestsAreCounted) {
    // Noted first, because the counters carry over from earlier tests.
    int enables = tick_enables, disables = tick_disables;
    supervisor_enable_tick();
    supervisor_enable_tick();
    EXPECT_EQ(tick_enables, enables + 1) << "the timer starts at the first request";
    supervisor_disable_tick();
    EXPECT_EQ(tick_disables, disables);
    supervisor_disable_tick();
    EXPECT_EQ(tick_disables, disables + 1);
    supervisor_disable_tick();
    EXPECT_EQ(tick_disables, disables + 2) << "stopping with no request stops again";
}

TEST_F(TickTest, TickQueuesTheBackgroundTickOnce) {
    int ticks = filesystem_ticks, backgrounds = filesystem_backgrounds;
    supervisor_tick();
    supervisor_tick();
    // The filesystem hears of each tick at once, while the queued background work is shared by
    // both.
    EXPECT_EQ(filesystem_ticks, ticks + 2);
    background_callback_run_all();
    EXPECT_EQ(filesystem_backgrounds, backgrounds + 1) << "two ticks before the pass: one background tick";
}

} // namespace
