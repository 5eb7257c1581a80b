// Auto-reload: a changed file stops the running program and runs it again
// once the changes have been quiet for more than 750 ms.
#pragma once
#include <cstdint>

#include "supervisor/shared/run_reason.h"

// Suspension bits.
enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
// Forgets a pending change.
void autoreload_reset(void);
// A change is waiting for its quiet time.
bool autoreload_pending(void);
// A file changed.
void autoreload_trigger(void);
// The quiet time after the last change has passed.
bool autoreload_ready(void);
// Stops the running program with the reload exception; while held, only
// keeps the reason, for the reload to follow what holds it.
void reload_initiate(supervisor_run_reason_t run_reason);
// Held while the run's closes run (the calls nest): a reload their code
// asks for (supervisor.reload, an auto-reload) stops nothing inside them.
// The last release answers whether one was asked for.
void reload_hold(void);
bool reload_release(void);
// Makes the reload exception pending without a reason for a next run: it
// ends a program without a traceback, and `except Exception` does not take
// it (the board's clean end stops what runs with it).
void reload_stop_program(void);
