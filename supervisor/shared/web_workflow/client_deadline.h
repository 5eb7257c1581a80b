// The deadlines of the client's connection, so that no one client holds
// the service's only slot by sending or reading a byte now and then: its
// request head must be complete within WEB_HEAD_DEADLINE_MS of its accept,
// and after the head it must move at least WEB_MIN_RATE bytes a second
// either way, judged over windows of WEB_RATE_WINDOW_MS.  The clock is the
// board's (simulated) one, as for the idle time-out, and is read only while
// the service waits on the client.
#pragma once
#include <cstdint>

constexpr uint32_t WEB_HEAD_DEADLINE_MS = 10000;
constexpr uint32_t WEB_MIN_RATE = 1024;
constexpr uint32_t WEB_RATE_WINDOW_MS = 5000;

// A new connection: the head's deadline starts.
void web_deadline_accepted(void);
// The head is complete: the rate is judged from now.
void web_deadline_head_done(void);
// Counts bytes received from or sent to the client.
void web_deadline_moved(uint32_t count);
// Asked while the service waits on the client (it would block): whether
// the client has run out of time.
bool web_deadline_passed(void);
