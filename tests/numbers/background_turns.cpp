// The number tests run the arithmetic without the supervisor: its
// background hook only counts the turns it is given.
#include "tests/numbers/background_turns.h"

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
