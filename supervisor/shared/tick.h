// The supervisor's time base (clock.cpp), its periodic tick and its
// blocking delay (tick.cpp).
//
// Ticks are 1/1024 s with 32 sub-ticks each; milliseconds derive from them.
#pragma once
#include <cstdint>

#include "py/obj.h"

uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);
// The ticks_ms value programs see: (milliseconds - 65536) modulo 2**29, as a
// small int.
ql_obj_t supervisor_ticks_ms(void);
// The periodic hook, from the port's tick timer (interrupt context, every
// 10 ms while requested): counts down, then queues the background tick.
void supervisor_tick(void);
// Counted requests for the periodic tick.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
// Said by a holder of the tick in the background tick when its work found
// nothing to do (a display due that had nothing to draw).  A pass in which
// every hold said so is quiet: the port may then stop the tick while the
// main task waits with nothing else to wake it, and start it again, in step
// with the ticks it left out, when the main task wakes.
void supervisor_tick_hold_quiet(void);
// The ticks the port left out while the tick rested: the counts they kept
// go on as if each had come.
void supervisor_tick_skipped(uint64_t ticks);
// What cuts a supervisor wait short.  Inside a program: a pending exception
// (Ctrl-C, a reload, and the board's end, which stops the program); the
// wait runs background callbacks.  Outside one (before the first run): the
// board's end.
enum supervisor_wait_t {
    SUPERVISOR_WAIT_IN_PROGRAM,
    SUPERVISOR_WAIT_OUTSIDE_PROGRAM,
};
// Waits `delay_ms`; false when the wait gave way before its end.
bool supervisor_wait_ms(uint32_t delay_ms, supervisor_wait_t kind);
// supervisor_wait_ms inside a program.
void ql_hal_delay_ms(uint32_t delay_ms);
