// The interrupt character, and the wake-up of the main task after a
// keyboard interrupt was made pending.
#include "shared/runtime/interrupt_char.h"

#include "supervisor/port.h"

volatile int ql_interrupt_char = -1;

void ql_hal_set_interrupt_char(int c) {
    ql_interrupt_char = c;
}

// The core calls it after making KeyboardInterrupt pending, so a program
// blocked in a sleep or a wait sees it at once.
void ql_keyboard_interrupt_wake(void) {
    port_wake_main_task();
}
