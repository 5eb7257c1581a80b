// The port's idle on the core runner: the interpreter is its only thread,
// so nothing it could wait for happens meanwhile.  An object of its own,
// so that a test with its own port gets that one instead.
#include "supervisor/port.h"

void port_idle_until_interrupt(void) {}
