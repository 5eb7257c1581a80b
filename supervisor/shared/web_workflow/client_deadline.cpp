// The client's head deadline and minimum rate.
#include "supervisor/shared/web_workflow/client_deadline.h"

#include "supervisor/shared/tick.h"

namespace {
struct {
    bool head_done;
    uint64_t head_due_ms;
    uint64_t window_start_ms;
    uint64_t window_bytes;
} deadline;
} // namespace

void web_deadline_accepted(void) {
    deadline.head_done = false;
    deadline.head_due_ms = supervisor_ticks_ms64() + WEB_HEAD_DEADLINE_MS;
}

void web_deadline_head_done(void) {
    deadline.head_done = true;
    deadline.window_start_ms = supervisor_ticks_ms64();
    deadline.window_bytes = 0;
}

void web_deadline_moved(uint32_t count) {
    deadline.window_bytes += count;
}

bool web_deadline_passed(void) {
    uint64_t now = supervisor_ticks_ms64();
    if (!deadline.head_done) {
        return now > deadline.head_due_ms;
    }
    // A window is judged only once it is over, and on the time it really
    // took: passes may come late while the program runs.
    uint64_t elapsed = now - deadline.window_start_ms;
    if (elapsed < WEB_RATE_WINDOW_MS) {
        return false;
    }
    if (deadline.window_bytes * 1000 < (uint64_t)WEB_MIN_RATE * elapsed) {
        return true;
    }
    deadline.window_start_ms = now;
    deadline.window_bytes = 0;
    return false;
}
