// Auto-reload: the first change asks for a reload at once; the run loop may
// go on once the changes have been quiet for more than 750 ms.
#include <gtest/gtest.h>

#include "supervisor/shared/reload.h"
#include "tests/core/core_fixture.h"
#include "tests/supervisor/fake_port.h"

namespace {

class ReloadTest : public CoreTest {
protected:
    // The reload state outlives a single test, so each one starts enabled, with all suspend bits
    // lifted by the full mask, a neutral run reason and no pending exception.
    void SetUp() override {
        CoreTest::SetUp();
        autoreload_enable();
        autoreload_resume(0xFFFFFFFF);
        supervisor_set_run_reason(RUN_REASON_STARTUP);
        QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    }
    // A requested reload shows as the VM's own reload exception object waiting on the thread, so
    // identity is enough.
    bool reload_requested() {
        return QL_STATE_THREAD(ql_pending_exception) == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception));
    }
};

TEST_F(ReloadTest, ChangesHalfASecondApartReloadOnce751MsAfterTheLast) {
    fake_ms = 10000;
    autoreload_trigger();
    EXPECT_TRUE(reload_requested());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    // Emptied by hand, so that a second request would be visible after the next trigger.
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    fake_ms = 10500;
    autoreload_trigger();
    EXPECT_FALSE(reload_requested()) << "a change while one is pending only moves the stamp";
    // Exactly 750 ms of quiet is still too short; the limit has to be exceeded.
    fake_ms = 10500 + 750;
    EXPECT_FALSE(autoreload_ready());
    fake_ms = 10500 + 751;
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
}

TEST_F(ReloadTest, ChangeStampedAtZeroStillCounts) {
    fake_ms = 0;
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    fake_ms = 751;
    EXPECT_FALSE(autoreload_ready()) << "the stamp 0 was stored as 1";
    fake_ms = 752;
    EXPECT_TRUE(autoreload_ready());
}

TEST_F(ReloadTest, QuietTimeAcrossTheClockWrap) {
    fake_ms = 0xFFFFFF00;
    autoreload_trigger();
    fake_ms = 0x100;
    EXPECT_FALSE(autoreload_ready()) << "511 ms across the wrap";
    // The unsigned difference 0x300 - 0xFFFFFF00 is 0x400, or 1024 ms, which is past the limit
    // although the clock now reads less than the stamp.
    fake_ms = 0x300;
    EXPECT_TRUE(autoreload_ready());
}

TEST_F(ReloadTest, SuspendedOrDisabledChangesNothing) {
    fake_ms = 5000;
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    autoreload_disable();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(reload_requested());
}

// The quiet time keeps running during a suspension: at 9000 the change is 4000 ms old, so lifting
// the suspension makes the reload ready with no further wait.
TEST_F(ReloadTest, SuspensionHoldsAPendingReload) {
    fake_ms = 5000;
    autoreload_trigger();
    autoreload_suspend(AUTORELOAD_SUSPEND_WEB);
    fake_ms = 9000;
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_WEB);
    EXPECT_TRUE(autoreload_ready());
}

} // namespace
