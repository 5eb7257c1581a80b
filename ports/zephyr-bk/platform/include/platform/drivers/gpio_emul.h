// The emulated GPIO controller "gpio_emul" (32 lines) and the control calls
// through which tests and the input-trace replay act as the world outside
// its pads.
//
// What it models: each line is disconnected, an input (with an optional
// pull-up or pull-down), an output, or both (then it reads back its own
// output).  A line's level is its output when it drives, otherwise the
// level the outside drives on it (gpio_emul_input_set), otherwise its pull:
// an undriven input reads 1 with a pull-up and 0 without one.  The outside
// level is kept whatever the line's configuration, so it shows as soon as
// the line becomes an input.  Edge interrupts (rising, falling, both) on
// input lines latch in a pending mask whenever a level changes, whatever the
// cause, and raise the interrupt line NSI_IRQ_GPIO_EMUL; its handler runs
// the callbacks of all latched lines at once, so several lines changing in
// one step all reach their callbacks.
//
// What it does not: open-drain and open-source outputs (-ENOTSUP, so callers
// fall back to switching between input and output), level interrupts
// (-ENOTSUP), drive strength, debouncing, analog behaviour (no capacitance:
// a line changes level at once).
//
// What follows for its users: an open-drain line released to high is an
// input, so it reads the outside level, else its pull, else 0 (there is no
// pull-up resistor on the board); it reads 1 only when something pulls it
// up.  A touch pad charged and then released reads the undriven level at
// once: without an outside level it discharges immediately from high (raw
// reading 0) and never discharges from low (the "no pull-up" error); with
// the input trace driving the line, the pad follows that level.
#pragma once
#include "platform/drivers/gpio.h"

// The outside drives line `pin` (or every line of `mask`) to the level given.
// Edges fire as described above.  -EINVAL for a line the port lacks.
int gpio_emul_input_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_emul_input_set_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t values);
// The level a line configured as output drives; -EINVAL for other lines.
int gpio_emul_output_get(const struct device *port, gpio_pin_t pin);
int gpio_emul_output_get_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t *values);
// The flags of the line's last successful configuration.
int gpio_emul_flags_get(const struct device *port, gpio_pin_t pin, gpio_flags_t *flags);
