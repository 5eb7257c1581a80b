// GPIO replay of the input trace (see gpio_emul_trace.cpp).
#pragma once
#include "platform/device.h"

// Starts (or restarts) the replay into `port` at the current simulated
// time when an input trace is loaded.
void gpio_emul_trace_init_bottom(const struct device *port);
int gpio_emul_trace_sys_init(void);
