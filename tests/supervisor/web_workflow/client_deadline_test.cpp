// The client's deadlines on a clock the tests drive: the head's total
// deadline, and the minimum rate judged window by window, so a dripping
// client is overdue and a slow but steady one is not.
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

TEST(ClientDeadline, BodyRateIsJudgedPerWindow) {
    const struct {
        const char *what;
        uint32_t step_ms, bytes;
        bool overdue;
    } cases[] = {
        {"a byte every 2 s", 2000, 1, true},
        {"half the rate", 1000, WEB_MIN_RATE / 2, true},
        {"just the rate", 1000, WEB_MIN_RATE, false},
        {"a slow but steady 2 KiB a second", 500, WEB_MIN_RATE, false},
        {"nothing for a while between passes", 7000, 8 * WEB_MIN_RATE, false},
    };
    for (const auto &c : cases) {
        web_deadline_accepted();
        web_deadline_head_done();
        uint64_t start = now_ms;
        uint64_t overdue = first_overdue(c.step_ms, c.bytes, 100);
        EXPECT_EQ(overdue != 0, c.overdue) << c.what;
        if (overdue != 0) {
            EXPECT_LE(overdue - start, WEB_RATE_WINDOW_MS + c.step_ms) << c.what << ": dropped at the window's end";
        }
    }
}

TEST(ClientDeadline, EarlySpeedBuysNoLaterDripping) {
    web_deadline_accepted();
    web_deadline_head_done();
    EXPECT_EQ(first_overdue(1000, 64 * 1024, 10), 0u);
    uint64_t fast_end = now_ms;
    uint64_t overdue = first_overdue(2000, 1, 100);
    ASSERT_NE(overdue, 0u);
    EXPECT_LE(overdue - fast_end, 2 * WEB_RATE_WINDOW_MS);
}

} // namespace
