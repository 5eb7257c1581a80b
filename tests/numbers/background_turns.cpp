// The number tests run the arithmetic without the supervisor: its
// background hook only counts the turns it is given, and a long loop's
// check is such a turn.
#include "tests/numbers/background_turns.h"

#include "py/loopcheck.h"
#include "py/port.h"

namespace {
size_t turns;
}

size_t background_turns(void) {
    return turns;
}

void background_callback_run_all(void) {
    ++turns;
}

// Nothing is ever pending here: a loop's check is one more turn.
uint32_t ql_loop_work_left = QL_LOOP_WORK_PER_CHECK;

void ql_event_handle_nowait(void) {
    background_callback_run_all();
}
