// The board's watchdog record: the timeout in seconds, the mode and the RTOS
// watchdog channel of RESET mode (-1 when none).
#pragma once
#include "py/obj.h"
#include "shared-bindings/watchdog/WatchDogMode.h"

struct watchdog_watchdogtimer_obj_t {
    ql_obj_base_t base;
    ql_float_t timeout;
    watchdog_watchdogmode_t mode;
    int channel_id;
};

// Marks what the pre-allocated timeout exception holds (the module's collector hook).
void watchdog_gc_collect(void);
// Makes a RAISE-mode timeout that expired pending on the program's thread now,
// as its background callback would: a native primitive's turn runs no
// background work, and a program held in one must still be stopped.
void watchdog_raise_if_due(void);
// On the program's thread, at each of its passes and turns: the countdown
// held in RESET mode through the run's closes (so that a slow close
// completes whole) still resets a board whose close never completes.  Once
// its timeout has passed and a close stands still (it stores nothing for as
// long as the board's end waits for one), the watchdog's reset is due at
// once: that close is stopped and fails, the others close, and the board
// restarts as at the watchdog's expiry.
void watchdog_reset_if_held_close_stands_still(void);
