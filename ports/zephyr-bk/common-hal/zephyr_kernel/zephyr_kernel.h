// RTOS error numbers as Python exceptions.
#pragma once

// Nothing for 0; any other (negative) value is named on the RTOS console and
// raised as OSError with the positive number.
void raise_zephyr_error(int err);
