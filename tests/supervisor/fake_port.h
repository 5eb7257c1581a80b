// The port services the supervisor's units call, as the tests drive them:
// a millisecond clock the test sets, and counters of wake-ups and of the
// port's background task.
#pragma once
#include <cstdint>

extern uint32_t fake_ms;
extern int fake_wakeups;
extern int fake_background_tasks;
