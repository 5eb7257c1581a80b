// The status bar: a one-line summary of the board (the snake sign, the web
// service's address, what runs or how the last run ended, the firmware
// version) written as a terminal-title sequence to the serial console.  The
// run loop updates it around each file and the friendly REPL, and suspends
// it while boot.py's output is captured and while the raw REPL speaks its
// protocol.
#pragma once

// At start-up: the background record set up, both targets on, nothing
// written yet.
void supervisor_status_bar_init(void);
// Queues an update for the background; with force_dirty it happens even
// when nothing it shows has changed.
void supervisor_status_bar_request_update(bool force_dirty);
// Writes the bar now (while suspended: deferred until the resume).
void supervisor_status_bar_update(void);
void supervisor_status_bar_suspend(void);
// Ends a suspension and queues an update.
void supervisor_status_bar_resume(void);
// Writes the empty title, unless suspended.
void supervisor_status_bar_clear(void);
