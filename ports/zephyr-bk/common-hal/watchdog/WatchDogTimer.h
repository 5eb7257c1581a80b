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
