// The deadline of the client's connection, so that no one client holds the
// service's only slot by sending or reading a byte now and then.  One rule:
// the request head must be complete within WEB_HEAD_DEADLINE_MS of the
// accept; from the end of the head the client has a deadline
// WEB_BODY_GRACE_MS out, and every WEB_MIN_RATE bytes it moves (received or
// sent, counted over the whole transfer so far) push that deadline a second
// further.  A client averaging at least WEB_MIN_RATE bytes a second since
// its head therefore never reaches it, however it spreads its bytes
// (bursts, pauses, a slow start); one dripping bytes reaches it.  The clock
// is the board's (simulated) one, as for the idle time-out, and is read
// only while the service waits on the client.
#pragma once
#include <cstdint>

constexpr uint32_t WEB_HEAD_DEADLINE_MS = 10000;
constexpr uint32_t WEB_MIN_RATE = 1024;
constexpr uint32_t WEB_BODY_GRACE_MS = 10000;

// A new connection: the head's deadline starts.
void web_deadline_accepted(void);
// The head is complete: the rate is judged from now.
void web_deadline_head_done(void);
// Counts bytes received from or sent to the client.
void web_deadline_moved(uint32_t count);
// Asked while the service waits on the client (it would block): whether
// the client has run out of time.
bool web_deadline_passed(void);
