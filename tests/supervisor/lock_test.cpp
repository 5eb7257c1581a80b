// The one-byte supervisor lock: try takes it only when free, acquire waits
// running background callbacks (one of which may free it), release frees it.
#include <gtest/gtest.h>

#include "supervisor/background_callback.h"
#include "supervisor/shared/lock.h"
#include "tests/core/core_fixture.h"

namespace {

supervisor_lock_t lock;
background_callback_t releaser;
int passes_until_release;

void release_later(void *) {
    if (--passes_until_release == 0) {
        supervisor_release_lock(&lock);
    } else {
        background_callback_add_core(&releaser);
    }
}

using LockTest = CoreTest;

TEST_F(LockTest, TryTakesOnlyAFreeLock) {
    lock = 0;
    EXPECT_TRUE(supervisor_try_lock(&lock));
    EXPECT_FALSE(supervisor_try_lock(&lock));
    supervisor_release_lock(&lock);
    EXPECT_TRUE(supervisor_try_lock(&lock));
    supervisor_release_lock(&lock);
}

TEST_F(LockTest, AcquireWaitsForACallbackToFreeIt) {
    lock = 0;
    ASSERT_TRUE(supervisor_try_lock(&lock));
    passes_until_release = 3;
    background_callback_add(&releaser, release_later, nullptr);
    supervisor_acquire_lock(&lock);
    EXPECT_EQ(passes_until_release, 0) << "acquired only after the third pass freed it";
    EXPECT_FALSE(supervisor_try_lock(&lock)) << "held by the acquirer";
    supervisor_release_lock(&lock);
}

} // namespace
