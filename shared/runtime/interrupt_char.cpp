// The interrupt character, and the wake-up of the main task after a
// keyboard interrupt was made pending.
#include "shared/runtime/interrupt_char.h"

#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

volatile int ql_interrupt_char = -1;

void ql_hal_set_interrupt_char(int c) {
    ql_interrupt_char = c;
}

void ql_hal_arm_interrupt_char_for_run(int c) {
    ql_interrupt_char = c;
    serial_interrupt_char_armed();
}

// The core calls it after making KeyboardInterrupt pending, so a program
// blocked in a sleep or a wait sees it at once.
void ql_keyboard_interrupt_wake(void) {
    port_wake_main_task();
}
