// Board-wide processor operations: busy-wait delays, the nested critical
// section over the RTOS interrupt and scheduler locks, the next-reset mode
// and the reset.
#include "shared-bindings/microcontroller/__init__.h"

#include "platform/kernel.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/safe_mode.h"

namespace {
uint32_t nesting_count;
unsigned int irq_key;

// This board has no bootloader: the update-mode requests do nothing.
void vanboot_request_update_mode(int mode) {
}
void vanboot_clear_update_request(void) {
}
} // namespace

void common_hal_mcu_delay_us(uint32_t delay) {
    k_busy_wait(delay);
}

void common_hal_mcu_disable_interrupts(void) {
    if (nesting_count == 0) {
        // The scheduler lock keeps other threads out of the critical section.
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        irq_key = irq_lock();
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        // The program's error: the board resets into safe mode as by any
        // reset the program asks for, its files closed first (or, asked
        // from code the run's closes run, after those closes).  In safe
        // mode already, the board halts.
        if (get_safe_mode() > SAFE_MODE_BROWNOUT) {
            reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
        }
        safe_mode_on_next_reset(SAFE_MODE_INTERRUPT_ERROR);
        supervisor_reset_board(false);
        return;
    }
    nesting_count--;
    if (nesting_count == 0) {
        irq_unlock(irq_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}

void common_hal_mcu_end_critical_section(void) {
    if (nesting_count == 0) {
        return;
    }
    nesting_count = 0;
    irq_unlock(irq_key);
    if (!k_is_in_isr()) {
        k_sched_unlock();
    }
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    switch (runmode) {
        case RUNMODE_UF2:
        case RUNMODE_BOOTLOADER:
            vanboot_request_update_mode(1);
            break;
        case RUNMODE_SAFE_MODE:
            vanboot_clear_update_request();
            safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
            break;
        case RUNMODE_NORMAL:
            vanboot_clear_update_request();
            break;
    }
}

void common_hal_mcu_reset(void) {
    supervisor_reset_board(false);
}
