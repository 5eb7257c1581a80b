// The number tests run the arithmetic without the supervisor: a long loop's
// check only counts, and nothing is ever pending.
#include "tests/numbers/loop_checks.h"

#include "py/loopcheck.h"

namespace {
size_t checks;
}

size_t loop_checks(void) {
    return checks;
}

uint32_t ql_loop_work_left = QL_LOOP_WORK_PER_CHECK;

void ql_loop_check(void) {
    ++checks;
}
