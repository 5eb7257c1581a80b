// The port clock of the tick tests (fake_clock.cpp).
#pragma once
#include <cstdint>

extern uint64_t clock_subticks;  // 1/32768 s since start
extern int idles;
extern int background_tasks;
extern int tick_enables;
extern int tick_disables;
extern int filesystem_ticks;
extern int filesystem_backgrounds;
