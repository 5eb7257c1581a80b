// The port's side of the background callbacks on the host: nothing to wake
// (the interpreter is the only thread), and no port work between the turns.
// An object of its own, so that a test with its own port (a driven clock,
// counted wake-ups) gets that one instead.
#include "supervisor/port.h"

void port_wake_main_task(void) {}

void port_background_task(void) {}

// No board's end is asked for on the host: a device call holds nothing.
bool port_board_end_device_call(bool, bool) {
    return false;
}

// No drive of the board here can be gone.
bool port_board_end_requested(void) {
    return false;
}

void port_drive_gone(void) {}
