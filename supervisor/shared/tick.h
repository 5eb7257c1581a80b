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
// Waits `delay_ms` while running background callbacks; returns early when an
// exception is pending.
void ql_hal_delay_ms(uint32_t delay_ms);
