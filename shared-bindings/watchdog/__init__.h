// The watchdog module: its mode enumeration, its timeout exception and the
// soft-reset rule of the board's watchdog.
#pragma once
#include "py/obj.h"

// The exception a RAISE-mode watchdog raises; its parent is Exception.
extern const ql_obj_type_t ql_type_WatchDogTimeout;

// The module's reset hook (first in the port reset): stops the watchdog,
// except in RESET mode after a run that ended with an exception other than
// a KeyboardInterrupt or a reload, which stays armed so that the watchdog
// resets a board whose program died.
void watchdog_reset(void);
