// Start-up records of the demo in a file of their own, linked after
// demo.cpp: the linker gathers them with the others, and their names, not
// the link order, place them among the records of the same priority.
#include "platform/device.h"

void demo_note_init(const char *what);

namespace {

int clock_init(const struct device *dev) {
    demo_note_init(" clock");
    return 0;
}

// Before "late_start" (demo.cpp) and after "always_start" by name, all three
// at priority 9.
int always_start(void) {
    demo_note_init(" always");
    return 0;
}

int sleeper_init(const struct device *dev) {
    demo_note_init(" sleeper");
    return 0;
}

} // namespace

DEVICE_DEFINE(demo_clock, "demo-clock", clock_init, nullptr, nullptr, INIT_APPLICATION, 9, nullptr);
SYS_INIT(always_start, INIT_APPLICATION, 9);
// Found, but left for the application to start.
DEVICE_DEFINE(demo_sleeper, "demo-sleeper", sleeper_init, nullptr, nullptr, INIT_DEFERRED, 0, nullptr);
