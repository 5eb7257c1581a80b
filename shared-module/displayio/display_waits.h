// When a display's waits give way: for a busy pin, for a bus another holder
// keeps, for an update to end.  While a program runs, a pending exception
// (Ctrl-C) stops them, and the board's end reaches them because each turn
// lets time pass.  The supervisor's own work with the displays, the clean-up
// after a run (which releases them) and the refresh after a run, must never
// keep the board from its prompt: there a key, a reload or the work's
// deadline stops them as well, and a key or a reload does in the wait after
// a run.
#pragma once
#include <cstdint>

// The supervisor's work waits on the panels this long at most: no update a
// display can declare (refresh_time, 16-bit milliseconds) lasts longer.
constexpr uint32_t DISPLAYIO_SUPERVISOR_WAIT_MS = UINT16_MAX;

bool displayio_wait_gives_way(void);
// One turn of a wait: false when the wait gives way; otherwise a
// millisecond passes (the background work runs, host input arrives) and
// the wait goes on.
bool displayio_wait_turn(void);

// The registry (displayio/__init__.cpp) brackets the supervisor's work with
// the displays: in it, the waits give way also to a key, a reload and a
// deadline counted from the first of them.  Nothing in between raises.
// Only the state lives here, so the registry needs nothing of the waits.
struct displayio_supervisor_work_t {
    bool active;
    uint64_t deadline;  // 0: no wait has begun yet
};
extern displayio_supervisor_work_t displayio_supervisor_work;

inline void displayio_supervisor_work_begin(void) {
    displayio_supervisor_work = {true, 0};
}

inline void displayio_supervisor_work_end(void) {
    displayio_supervisor_work = {false, 0};
}
