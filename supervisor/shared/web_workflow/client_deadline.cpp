// The client's head deadline and its deadline after the head, which the
// bytes it moves push further.
#include "supervisor/shared/web_workflow/client_deadline.h"

#include "supervisor/shared/tick.h"

namespace {
struct {
    bool head_done;
    uint64_t head_due_ms;
    uint64_t body_start_ms;
    uint64_t moved;  // bytes moved since the head
} deadline;
} // namespace

void web_deadline_accepted(void) {
    deadline.head_done = false;
    deadline.head_due_ms = supervisor_ticks_ms64() + WEB_HEAD_DEADLINE_MS;
}

void web_deadline_head_done(void) {
    deadline.head_done = true;
    deadline.body_start_ms = supervisor_ticks_ms64();
    deadline.moved = 0;
}

void web_deadline_moved(uint32_t count) {
    deadline.moved += count;
}

bool web_deadline_passed(void) {
    uint64_t now = supervisor_ticks_ms64();
    if (!deadline.head_done) {
        return now > deadline.head_due_ms;
    }
    // Judged on the time the transfer really took: passes may come late
    // while the program runs, and bytes that waited meanwhile count for the
    // client as soon as they are moved.
    uint64_t due = deadline.body_start_ms + WEB_BODY_GRACE_MS + deadline.moved * 1000 / WEB_MIN_RATE;
    return now > due;
}
