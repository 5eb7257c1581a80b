// The client's deadlines on a clock the tests drive: the head's total
// deadline, and after it the minimum rate counted over the whole transfer
// with a grace at its start, so a dripping client is overdue and one that
// averages the rate, however bursty, is not.
#include <gtest/gtest.h>

#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/client_deadline.h"

namespace {
uint64_t now_ms = 1000;
} // namespace

uint64_t supervisor_ticks_ms64(void) {
    return now_ms;
}

namespace {

// Steps of `step_ms` each moving `bytes`, asking at each whether the
// client is overdue; answers the time it first was, or 0.
uint64_t first_overdue(uint32_t step_ms, uint32_t bytes, uint32_t steps) {
    for (uint32_t i = 0; i < steps; i++) {
        now_ms += step_ms;
        web_deadline_moved(bytes);
        if (web_deadline_passed()) {
            return now_ms;
        }
    }
    return 0;
}

TEST(ClientDeadline, HeadMustBeCompleteInTime) {
    web_deadline_accepted();
    uint64_t accepted = now_ms;
    // A byte a second keeps the idle time-out away, not the head's deadline.
    EXPECT_EQ(first_overdue(1000, 1, 60), accepted + WEB_HEAD_DEADLINE_MS + 1000);
    web_deadline_accepted();
    now_ms += WEB_HEAD_DEADLINE_MS - 1;
    web_deadline_head_done();
    now_ms += 1000;
    EXPECT_FALSE(web_deadline_passed()) << "a complete head is judged by its rate from then on";
}

// Steps of `step_ms` each moving `bytes`, `pause_ms` after every `burst`
// steps; answers the time since the head when the client first was
// overdue, or 0.
uint64_t overdue_after(uint32_t step_ms, uint32_t bytes, uint32_t burst, uint32_t pause_ms, uint32_t steps) {
    web_deadline_accepted();
    web_deadline_head_done();
    uint64_t start = now_ms;
    for (uint32_t i = 0; i < steps; i++) {
        now_ms += step_ms + (burst != 0 && i % burst == burst - 1 ? pause_ms : 0);
        if (web_deadline_passed()) {
            return now_ms - start;
        }
        web_deadline_moved(bytes);
    }
    return 0;
}

TEST(ClientDeadline, AClientAveragingTheRateFinishes) {
    const struct {
        const char *what;
        uint32_t step_ms, bytes, burst, pause_ms;
    } cases[] = {
        {"just the rate", 1000, WEB_MIN_RATE, 0, 0},
        {"a steady 1.5 KiB a second", 1000, WEB_MIN_RATE * 3 / 2, 0, 0},
        // 30 KB bursts with 3.5 s pauses between them.
        {"bursts and pauses", 10, 1000, 30, 3500},
        // A rate-limited client: 64 KiB at once, then a sleep that brings
        // its average back to 10 KB/s.
        {"64 KiB, then 6.5 s asleep", 1, 16384, 4, 6550},
        // Nothing for most of the grace, then enough to make up for it.
        {"a slow start", WEB_BODY_GRACE_MS - 1000, 20 * WEB_MIN_RATE, 0, 0},
        {"nothing between passes for 7 s", 7000, 8 * WEB_MIN_RATE, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(overdue_after(c.step_ms, c.bytes, c.burst, c.pause_ms, 2000), 0u) << c.what;
    }
}

TEST(ClientDeadline, ADrippingClientIsDropped) {
    const struct {
        const char *what;
        uint32_t step_ms, bytes;
        uint64_t latest_ms;  // dropped by then, counted from the head
    } cases[] = {
        {"nothing at all", 1000, 0, WEB_BODY_GRACE_MS + 1000},
        {"a byte a second", 1000, 1, WEB_BODY_GRACE_MS + 1000},
        // Its deadline moves half a second a second: the grace runs out in
        // twice the time.
        {"half the rate", 1000, WEB_MIN_RATE / 2, 2 * WEB_BODY_GRACE_MS + 1000},
    };
    for (const auto &c : cases) {
        uint64_t overdue = overdue_after(c.step_ms, c.bytes, 0, 0, 1000);
        EXPECT_NE(overdue, 0u) << c.what;
        EXPECT_GT(overdue, (uint64_t)WEB_BODY_GRACE_MS) << c.what << ": dropped within the grace";
        EXPECT_LE(overdue, c.latest_ms) << c.what;
    }
}

TEST(ClientDeadline, EarlySpeedCountsInTheAverageOnly) {
    // 640 KiB in the first ten seconds, then a byte every two seconds: the
    // client is dropped once its average since the head falls below the
    // rate, not before.
    web_deadline_accepted();
    web_deadline_head_done();
    uint64_t start = now_ms;
    EXPECT_EQ(first_overdue(1000, 64 * 1024, 10), 0u);
    uint64_t overdue = first_overdue(2000, 1, 1000);
    ASSERT_NE(overdue, 0u);
    uint64_t due = WEB_BODY_GRACE_MS + 640 * 1000;
    EXPECT_GT(overdue - start, due);
    EXPECT_LE(overdue - start, due + 2000);
}

} // namespace
