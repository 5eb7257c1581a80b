// The key-scanning engine on a scanner whose keys the tests set: debouncing,
// the event queue and its overflow, the scanner list with its tick requests,
// the interval, reset(), and a tick arriving in the middle of a main-thread
// scan.
#include <gtest/gtest.h>

#include "shared-bindings/keypad/Event.h"
#include "shared-bindings/keypad/EventQueue.h"
#include "shared-module/keypad/__init__.h"
#include "supervisor/shared/tick.h"
#include "tests/core/core_fixture.h"

// The port and supervisor the engine calls: a raw tick clock the tests set
// and a count of supervisor-tick requests.
namespace {
// Runs the keypad engine against a hand-set clock and a fake scanner, then checks the events,
// counters and list links that result. A test sets keys on a test_scanner_t, and scan() moves
// raw_ticks to the scanner's due time and calls keypad_tick(), which gets back to test_scan_now
// through test_funcs. That function passes the keys to the debouncer, and take_events() reads what
// was queued. The clock and the request count are globals that SetUp clears, and each test ends by
// passing its scanners to finish().
uint64_t raw_ticks;
int tick_requests;
}  // namespace

// Time stands still until raw_ticks is assigned, so a test can stop exactly one tick before a scan
// is due. Subticks are reported as 0 when the caller asks for them.
uint64_t port_get_raw_ticks(uint8_t *subticks) {
    if (subticks != nullptr) {
        *subticks = 0;
    }
    return raw_ticks;
}
// Requests and releases share one signed count: 0 means they balance, and a release too many would
// show as a negative number.
void supervisor_enable_tick(void) {
    tick_requests++;
}
void supervisor_disable_tick(void) {
    tick_requests--;
}

namespace {

constexpr size_t kKeys = 4;

struct test_scanner_t {
    // Has to stay the first member: the engine holds a pointer to the head, and test_scan_now
    // casts that back to the whole scanner.
    keypad_scanner_obj_t head;
    bool keys[kKeys];  // what each key reads now
    int scans;
    bool tick_inside_scan;  // the next scan lets a supervisor tick in
    int nested_scans;       // scans that began while one ran
    bool scanning;
};

void test_scan_now(keypad_scanner_obj_t *head, ql_obj_t timestamp) {
    test_scanner_t *self = reinterpret_cast<test_scanner_t *>(head);
    // A scan entered while another runs is only counted, not carried out. This turns a wrong
    // nested call into a number the test can check, and keeps `scans` to scans that really ran.
    if (self->scanning) {
        self->nested_scans++;
        return;
    }
    self->scanning = true;
    self->scans++;
    if (self->tick_inside_scan) {
        // Cleared before the tick, so one request lets in one tick and later scans run plainly.
        self->tick_inside_scan = false;
        raw_ticks += 1000;  // every scanner is due
        keypad_tick();
    }
    // Going up by index is what puts changes within one scan in key order, and they share a single
    // timestamp.
    for (size_t i = 0; i < kKeys; i++) {
        keypad_debounce_and_record(head, i, self->keys[i], timestamp);
    }
    self->scanning = false;
}

size_t test_key_count(keypad_scanner_obj_t *head) {
    return kKeys;
}

const keypad_scanner_funcs_t test_funcs = {test_scan_now, test_key_count};

const ql_obj_type_t test_scanner_type = {{&ql_type_type}, QL_TYPE_FLAG_NONE, QL_QSTR_object};

class KeypadEngineTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        raw_ticks = 0;
        tick_requests = 0;
        // Empties the registered list, so a test starts without scanners whatever ran before it.
        QL_STATE_VM(keypad_scanners_linked_list) = QL_OBJ_NULL;
    }

    test_scanner_t *make_scanner(uint8_t threshold = 1, size_t max_events = 64, ql_float_t interval = 0.02f,
                                 std::initializer_list<bool> held = {}) {
        test_scanner_t *self = ql_obj_malloc<test_scanner_t>(&test_scanner_type);
        size_t i = 0;
        // Held keys are filled in before keypad_start_common, because starting already performs
        // the first scan. The list may have at most kKeys entries.
        for (bool key : held) {
            self->keys[i++] = key;
        }
        // Must be set before the start below, whose scan is called through this table.
        self->head.funcs = &test_funcs;
        keypad_eventqueue_obj_t *events =
            keypad_allocate_common(&self->head, interval, max_events, threshold, true);
        keypad_start_common(&self->head, events);
        return self;
    }

    // Scans through the tick, each scan one interval after the last.
    void scan(test_scanner_t *self, int times = 1) {
        for (int i = 0; i < times; i++) {
            // The due time is read again in each round because a scan moves it on: with an
            // interval of 20 ticks the clock steps to 20, 40, 60.
            raw_ticks = self->head.next_scan_ticks;
            keypad_tick();
        }
    }

    // Empties the queue as it reads, so a second call shows only events recorded since the first.
    // The loop ends on None, which the queue gives when it has no more.
    std::string take_events(test_scanner_t *self) {
        std::string out;
        ql_obj_t event;
        while ((event = common_hal_keypad_eventqueue_get(self->head.events)) != ql_const_none) {
            out += print_to_string(event, PRINT_STR) + "\n";
        }
        return out;
    }

    void finish(test_scanner_t *self) {
        // Taken off the list before it is deinitialised, so a tick cannot reach a scanner that is
        // already torn down.
        keypad_deregister_scanner(&self->head);
        common_hal_keypad_deinit_core(&self->head);
    }
};

TEST_F(KeypadEngineTest, DebounceNeedsThresholdNetReadings) {
    test_scanner_t *self = make_scanner(3);
    common_hal_keypad_generic_reset(&self->head);  // settled released: -3
    // Four pressed readings less one released make the net three. From -3 the counter goes to -2,
    // -1, back to -2 and up to -1; the fifth reading brings it to 0, where the key settles as
    // pressed and the counter jumps to 3.
    const bool readings[] = {true, true, false, true, true};
    const int8_t counters[] = {-2, -1, -2, -1, 3};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(keypad_debounce(&self->head, 0, readings[i]), i == 4) << "reading " << i;
        EXPECT_EQ(self->head.debounce_counter[0], counters[i]) << "reading " << i;
    }
    // Key 1 only swings between -3 and -2, so it never gets to 0.
    for (int i = 0; i < 10; i++) {
        EXPECT_FALSE(keypad_debounce(&self->head, 1, i % 2 == 0)) << "alternating readings never settle";
    }
    finish(self);
}

TEST_F(KeypadEngineTest, ChangesAreRecordedInScanThenKeyOrder) {
    test_scanner_t *self = make_scanner();
    self->keys[2] = true;
    scan(self);
    // Both changes fall into the second scan. Key 0 is reported ahead of key 2 although key 2 was
    // set first here.
    self->keys[2] = false;
    self->keys[0] = true;
    scan(self);
    EXPECT_EQ(common_hal_keypad_eventqueue_get_length(self->head.events), 3u);
    EXPECT_EQ(take_events(self),
              "<Event: key_number 2 pressed>\n<Event: key_number 0 pressed>\n<Event: key_number 2 released>\n")
        << "scans in time order, keys in number order within a scan";
    finish(self);
}

TEST_F(KeypadEngineTest, KeyHeldAtConstructionIsReportedOnlyAfterReset) {
    test_scanner_t *self = make_scanner(2, 64, 0.02f, {true});
    scan(self, 3);
    EXPECT_EQ(take_events(self), "") << "a key held from the start is not a press";
    // Reset forgets the held state and scans once, giving the first of the two readings needed.
    // The next tick supplies the second and records the press; the two scans after it show that it
    // is not repeated.
    common_hal_keypad_generic_reset(&self->head);
    EXPECT_EQ(take_events(self), "") << "one scan of the threshold's two";
    scan(self, 3);
    EXPECT_EQ(take_events(self), "<Event: key_number 0 pressed>\n") << "reported once";
    finish(self);
}

TEST_F(KeypadEngineTest, FullQueueDropsAndFlagsUntilCleared) {
    test_scanner_t *self = make_scanner(1, 1);
    self->keys[1] = true;
    scan(self);
    self->keys[1] = false;
    // The press already fills the one-event queue, so this release is dropped and sets the
    // overflow flag.
    scan(self);
    EXPECT_TRUE(common_hal_keypad_eventqueue_get_overflowed(self->head.events));
    keypad_event_obj_t *event = ql_obj_malloc<keypad_event_obj_t>(&keypad_event_type);
    // Filled with key 9 and a release beforehand, so the check below proves that get_into
    // overwrote both.
    common_hal_keypad_event_construct(event, 9, false, QL_OBJ_NEW_SMALL_INT(5));
    EXPECT_TRUE(common_hal_keypad_eventqueue_get_into(self->head.events, event));
    EXPECT_EQ(print_to_string(QL_OBJ_FROM_PTR(event), PRINT_STR), "<Event: key_number 1 pressed>");
    EXPECT_FALSE(common_hal_keypad_eventqueue_get_into(self->head.events, event));
    EXPECT_EQ(event->key_number, 1) << "an empty queue leaves the event alone";
    EXPECT_TRUE(common_hal_keypad_eventqueue_get_overflowed(self->head.events)) << "until cleared";
    common_hal_keypad_eventqueue_clear(self->head.events);
    EXPECT_FALSE(common_hal_keypad_eventqueue_get_overflowed(self->head.events));
    finish(self);
}

TEST_F(KeypadEngineTest, KeyNumbersAreStoredModulo32768) {
    test_scanner_t *self = make_scanner();
    // Recorded directly, since the scanner has only 4 keys. 32775 wraps to 7, and the event still
    // reads as pressed.
    keypad_eventqueue_record(self->head.events, 32768 + 7, true, QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(take_events(self), "<Event: key_number 7 pressed>\n");
    finish(self);
}

TEST_F(KeypadEngineTest, TickScansOnlyDueScanners) {
    test_scanner_t *self = make_scanner(1, 64, 0.02f);
    EXPECT_EQ(self->head.interval_ticks, 20u) << "1024 x 0.02 truncated";
    EXPECT_EQ(self->scans, 1) << "the construction scan";
    // The clock is put one tick short of the first due time and then right on it: 19 must not
    // scan, 20 must.
    raw_ticks = 19;
    keypad_tick();
    EXPECT_EQ(self->scans, 1);
    raw_ticks = 20;
    keypad_tick();
    EXPECT_EQ(self->scans, 2);
    EXPECT_EQ(self->head.next_scan_ticks, 40u);
    finish(self);
}

TEST_F(KeypadEngineTest, EachRegisteredScannerHoldsOneTickRequest) {
    test_scanner_t *first = make_scanner();
    test_scanner_t *second = make_scanner();
    EXPECT_EQ(tick_requests, 2);
    EXPECT_EQ(QL_STATE_VM(keypad_scanners_linked_list), QL_OBJ_FROM_PTR(second)) << "newest first";
    EXPECT_EQ(second->head.next.get(), &first->head);
    finish(first);
    EXPECT_EQ(tick_requests, 1);
    EXPECT_EQ(second->head.next.get(), nullptr) << "unlinked from the middle";
    int scans = second->scans;
    // This moves the clock to a time when the first scanner would be due as well, so its count
    // staying at 1 shows that it really left the list.
    scan(second);
    EXPECT_EQ(second->scans, scans + 1);
    EXPECT_EQ(first->scans, 1) << "a deregistered scanner is not scanned";
    finish(second);
    EXPECT_EQ(tick_requests, 0);
    EXPECT_EQ(QL_STATE_VM(keypad_scanners_linked_list), QL_OBJ_NULL);
}

TEST_F(KeypadEngineTest, TickDuringMainThreadScanLeavesThatScannerAlone) {
    test_scanner_t *self = make_scanner();
    self->keys[3] = true;
    self->tick_inside_scan = true;
    // The scan made by reset lets a tick in after the clock has jumped 1000 ticks, far past the
    // interval of 20. Had the engine not skipped the busy scanner, the guard in test_scan_now
    // would have counted a nested scan.
    common_hal_keypad_generic_reset(&self->head);
    EXPECT_EQ(self->nested_scans, 0) << "the tick skipped while the main thread scanned";
    EXPECT_EQ(take_events(self), "<Event: key_number 3 pressed>\n");
    scan(self);
    // The three are the construction scan, the one made by reset, and the tick just above.
    EXPECT_EQ(self->scans, 3) << "later ticks scan again";
    finish(self);
}

}  // namespace
