// watchdog.WatchDogMode: what an expired watchdog does.
#pragma once
#include "py/obj.h"
#include "shared-bindings/util/enum.h"

enum watchdog_watchdogmode_t {
    WATCHDOGMODE_NONE = 0,   // stopped; read as None
    WATCHDOGMODE_RAISE = 1,  // raise WatchDogTimeout in the program
    WATCHDOGMODE_RESET = 2,  // reset the board
};

extern const ql_obj_type_t watchdog_watchdogmode_type;
