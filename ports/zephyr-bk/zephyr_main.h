// The board's program entry (the RTOS application entry).
#pragma once
#include <cstdint>

// The hardware reset-cause flags, read once at entry.
extern uint32_t bk_reset_cause;
