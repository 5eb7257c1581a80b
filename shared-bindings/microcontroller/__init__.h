// The board-wide operations of the microcontroller module, provided by the port.
#pragma once
#include <cstdint>

#include "shared-bindings/microcontroller/RunMode.h"

// Busy-waits `delay` microseconds (simulated time advances by that much).
void common_hal_mcu_delay_us(uint32_t delay);
// A nested critical section; an enable without a disable resets into safe mode.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
// The critical section the program left open (however deep) ends: its run
// is over, or it resets the board, and what follows (its files' closes, a
// device's transfers) needs the interrupts and the other threads.
void common_hal_mcu_end_critical_section(void);
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the drive, then resets; returns only to code the run's closes run,
// whose reset follows the closes (supervisor_reset_board).
void common_hal_mcu_reset(void);
