// The background-callback queue: each record runs once per queueing, never
// nested, and the queue survives a callback that raises.
#include <gtest/gtest.h>

#include <vector>

#include "py/objexcept.h"
#include "supervisor/background_callback.h"
#include "tests/core/core_fixture.h"
#include "tests/supervisor/fake_port.h"

namespace {

// Queues callbacks on three static records, runs passes over the queue and checks which ones ran
// and in what order. The callbacks append the number given as their data to one shared list, which
// is cleared before each test. Counters kept by the fake port show background work and wake-ups
// that leave no trace in that list. Since the records outlive a test, the fixture has to take them
// off the queue afterwards.
std::vector<int> ran;
// The records the tests queue: static, so that none outlives its test.
background_callback_t a, b, self_requeuing;

void record_run(void *data) {
    ran.push_back((int)(intptr_t)data);
}

void requeue_self(void *data) {
    record_run(data);
    // Passes only the record, which is queued again with the function and data it already has.
    background_callback_add_core(&self_requeuing);
}

void nested_run(void *data) {
    record_run(data);
    // Runs nothing: the pass that called this one holds the queue.
    background_callback_run_all();
}

void raise_value_error(void *data) {
    record_run(data);
    ql_raise_ValueError(nullptr);
}

class BackgroundCallbackTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ran.clear();
    }
    // Whatever a test left queued runs as nothing and leaves the queue.
    void TearDown() override {
        // Clearing the functions first keeps leftover callbacks, such as the one that queues
        // itself, from doing any work in the final pass.
        for (background_callback_t *cb : {&a, &b, &self_requeuing}) {
            cb->fun = nullptr;
        }
        background_callback_run_all();
        background_callback_reset();
        CoreTest::TearDown();
    }
};

TEST_F(BackgroundCallbackTest, RecordQueuedTwiceRunsOnceAndRequeuesFromItsOwnFunction) {
    background_callback_add(&a, record_run, (void *)1);
    background_callback_add(&a, record_run, (void *)1);
    background_callback_add(&b, record_run, (void *)2);
    EXPECT_TRUE(background_callback_pending(&a));
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(background_callback_pending(&a));

    ran.clear();
    background_callback_add(&self_requeuing, requeue_self, (void *)3);
    background_callback_run_all();
    background_callback_run_all();
    // If a record queued during a pass ran in that same pass, this one would keep it from ever
    // ending.
    EXPECT_EQ(ran, (std::vector<int>{3, 3})) << "queued again by its own function, it runs at the next pass";
}

TEST_F(BackgroundCallbackTest, NestedPassOnlyLetsTimePass) {
    background_callback_add(&a, nested_run, (void *)1);
    int tasks = fake_background_tasks;
    background_callback_run_all();
    // One count comes from the outer pass and one from the nested call, which ran no callback.
    EXPECT_EQ(fake_background_tasks, tasks + 2);
    // The nested call must not leave the queue held, so a later record still has to run.
    background_callback_add(&b, record_run, (void *)2);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(BackgroundCallbackTest, RaisingCallbackLeavesTheQueueWorking) {
    background_callback_t &bad = a, &good = b;
    background_callback_add(&bad, raise_value_error, (void *)1);
    background_callback_add(&good, record_run, (void *)2);
    ql_obj_t exc = catch_exception([] { background_callback_run_all(); });
    // A null object means that no exception reached the caller.
    EXPECT_EQ(exc, QL_OBJ_NULL) << "the callback's exception ends its own work, not the caller of the pass";
    EXPECT_EQ(ran, (std::vector<int>{1, 2})) << "the rest of the pass still ran";
    EXPECT_FALSE(background_callback_pending(&bad));
    EXPECT_FALSE(background_callback_pending(&good));

    ran.clear();
    // The raising record now comes last, so both orders are covered.
    background_callback_add(&good, record_run, (void *)2);
    background_callback_add(&bad, raise_value_error, (void *)1);
    catch_exception([] { background_callback_run_all(); });
    EXPECT_EQ(ran, (std::vector<int>{2, 1})) << "both records queue and run again";
}

TEST_F(BackgroundCallbackTest, PreventHoldsTheQueueUntilAllowed) {
    background_callback_prevent();
    background_callback_add(&a, record_run, (void *)1);
    background_callback_run_all();
    EXPECT_TRUE(ran.empty());
    background_callback_allow();
    background_callback_run_all();
    // The record queued during the hold was kept, not lost, and runs once the hold is lifted.
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST_F(BackgroundCallbackTest, ResetDropsRecordsAndDataOnTheCollectedHeap) {
    background_callback_t &static_record = a;
    // Static, so it lies outside the collected heap, as does the record that carries it. That pair
    // alone may stay queued across a reset.
    static int static_data;
    background_callback_t *heap_record = static_cast<background_callback_t *>(m_malloc(sizeof(background_callback_t)));
    *heap_record = {};
    // The record itself is static here, but its data is on the heap, and that is enough for it to
    // be dropped.
    background_callback_t &with_heap_data = b;
    void *heap_data = m_malloc(16);
    background_callback_add(&static_record, record_run, &static_data);
    background_callback_add(heap_record, record_run, nullptr);
    background_callback_add(&with_heap_data, record_run, heap_data);
    // Set before the reset so that the run below also shows whether the hold was lifted.
    background_callback_prevent();
    background_callback_reset();
    EXPECT_TRUE(background_callback_pending(&static_record));
    EXPECT_FALSE(background_callback_pending(heap_record));
    EXPECT_FALSE(background_callback_pending(&with_heap_data));
    background_callback_run_all();
    // Only the count is checked, because the value recorded is an address cast to int.
    EXPECT_EQ(ran.size(), 1u) << "the reset also released the hold";
}

TEST_F(BackgroundCallbackTest, QueueingWakesTheMainTask) {
    int wakeups = fake_wakeups;
    background_callback_add(&a, record_run, nullptr);
    EXPECT_EQ(fake_wakeups, wakeups + 1);
    background_callback_add(&a, record_run, nullptr);
    // The wake-up belongs to joining the queue, not to the call, so the second add leaves the
    // counter alone.
    EXPECT_EQ(fake_wakeups, wakeups + 1) << "a record already queued wakes nobody";
}

} // namespace
