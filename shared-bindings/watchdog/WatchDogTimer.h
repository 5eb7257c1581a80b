// watchdog.WatchDogTimer: the board's one watchdog (microcontroller.watchdog).
// Its record and the operations below are the port's.
#pragma once
#include "common-hal/watchdog/WatchDogTimer.h"
#include "py/obj.h"
#include "shared-bindings/watchdog/WatchDogMode.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t watchdog_watchdogtimer_type;
BK_TYPE_OF(watchdog_watchdogtimer_obj_t, watchdog_watchdogtimer_type);
extern watchdog_watchdogtimer_obj_t common_hal_mcu_watchdogtimer_obj;

ql_float_t common_hal_watchdog_get_timeout(watchdog_watchdogtimer_obj_t *self);
// Stores the timeout (at most 4294967 s, so that its milliseconds fit 32
// bits; ValueError otherwise) and installs it again when the watchdog runs.
void common_hal_watchdog_set_timeout(watchdog_watchdogtimer_obj_t *self, ql_float_t timeout);
watchdog_watchdogmode_t common_hal_watchdog_get_mode(watchdog_watchdogtimer_obj_t *self);
// NONE stops; RAISE or RESET stops what runs and starts the new mode with
// the stored timeout; the current mode again changes nothing.
void common_hal_watchdog_set_mode(watchdog_watchdogtimer_obj_t *self, watchdog_watchdogmode_t mode);
// Restarts the countdown (nothing in mode NONE).
void common_hal_watchdog_feed(watchdog_watchdogtimer_obj_t *self);
// Stops the watchdog, unless the hardware cannot be stopped.
void common_hal_watchdog_reset(watchdog_watchdogtimer_obj_t *self);
// Holds the countdown while the board closes an ended run's files: the mode
// and timeout stay, nothing expires, a feed does nothing and a mode or
// timeout set meanwhile is only stored.
void common_hal_watchdog_pause(watchdog_watchdogtimer_obj_t *self);
// Starts a held countdown again with its full timeout (nothing when none is
// held).
void common_hal_watchdog_resume(watchdog_watchdogtimer_obj_t *self);

BK_CLASS_WITHOUT_DEINIT(watchdog_watchdogtimer_obj_t);
