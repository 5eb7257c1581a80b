// The emulated GPIO controller "gpio_emul" (see gpio_emul.h for what it
// models): line configuration, pad levels, edge detection and the
// controller's interrupt, which runs the registered callbacks.
#include "platform/drivers/gpio_emul.h"

#include "platform/src/kernel_private.h"

namespace {

// Simulates a 32-line GPIO port in memory. Configuring a line, writing the output register and
// driving lines from outside all end in update_levels, which works out what each line reads,
// compares that with the stored levels and latches the edges that are enabled before it raises the
// interrupt. The interrupt handler then takes the latched lines and runs the callbacks whose masks
// meet them. Code that changes flags, output_vals or the external fields must call update_levels
// afterwards, or levels goes stale and edges are missed.
constexpr unsigned kLines = 32;

// Bit n of each mask stands for line n, and values are physical levels; active-low is resolved
// while flags are decoded, before anything is stored here.
struct gpio_emul_data {
    struct gpio_driver_data common;  // first, as every controller's
    gpio_flags_t flags[kLines];
    gpio_port_value_t output_vals;   // the output register
    // Lines are only ever added to this mask, so once driven from outside a line no longer follows
    // its pull.
    gpio_port_pins_t external_mask;  // lines the outside drives
    gpio_port_value_t external_vals;
    gpio_port_value_t levels;        // what every line reads now
    gpio_port_pins_t rising;         // raw edges that interrupt
    gpio_port_pins_t falling;
    gpio_port_pins_t pending;        // latched edges, not yet handled
    // Linked through the callbacks' own next fields, so a callback must stay alive while it is
    // registered.
    struct gpio_callback *callbacks;
};

gpio_emul_data gpio_data;

gpio_emul_data *gpio_data_of(const struct device *port) {
    return static_cast<gpio_emul_data *>(port->data);
}

gpio_port_pins_t lines_with(const gpio_emul_data *data, gpio_flags_t flag) {
    gpio_port_pins_t lines = 0;
    for (unsigned pin = 0; pin < kLines; pin++) {
        if (data->flags[pin] & flag) {
            lines |= BIT(pin);
        }
    }
    return lines;
}

// Recomputes every line's level and latches the edges that interrupt.
void update_levels(const struct device *port) {
    gpio_emul_data *data = gpio_data_of(port);
    gpio_port_pins_t outputs = lines_with(data, GPIO_OUTPUT);
    // A line configured as both input and output counts as an output: it reads back the output
    // register, not the outside.
    gpio_port_pins_t inputs = lines_with(data, GPIO_INPUT) & ~outputs;
    gpio_port_value_t pulled = lines_with(data, GPIO_PULL_UP);
    // A line nobody drives reads its pull: 1 with a pull-up, otherwise 0.
    gpio_port_value_t outside = (data->external_vals & data->external_mask) | (pulled & ~data->external_mask);
    // Lines that are neither input nor output read 0.
    gpio_port_value_t levels = (data->output_vals & outputs) | (outside & inputs);
    gpio_port_value_t went_up = levels & ~data->levels;
    gpio_port_value_t went_down = data->levels & ~levels;
    // Stored before the interrupt is raised, so that handlers read the new levels.
    data->levels = levels;
    gpio_port_pins_t edges = (went_up & data->rising) | (went_down & data->falling);
    if (edges != 0) {
        // Edges add up until the handler runs; two on the same line before then are delivered as
        // one.
        data->pending |= edges;
        hw_irq_ctrl_set_irq(NSI_IRQ_GPIO_EMUL);
    }
}

void gpio_emul_isr(const void *arg) {
    const struct device *port = static_cast<const struct device *>(arg);
    gpio_emul_data *data = gpio_data_of(port);
    gpio_port_pins_t pins = data->pending;
    // Cleared before the callbacks run, so an edge that a handler itself causes is latched anew
    // and not wiped.
    data->pending = 0;
    for (gpio_callback *cb = data->callbacks, *next; cb != nullptr; cb = next) {
        next = cb->next;  // a handler may remove its own callback
        if (cb->pin_mask & pins) {
            cb->handler(port, cb, cb->pin_mask & pins);
        }
    }
}

int emul_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    gpio_emul_data *data = gpio_data_of(port);
    // Bad requests are refused before any state changes.
    if (pin >= kLines || ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) ||
        ((flags & GPIO_OUTPUT_INIT_LOW) && (flags & GPIO_OUTPUT_INIT_HIGH))) {
        return -EINVAL;
    }
    if (flags & GPIO_SINGLE_ENDED) {
        return -ENOTSUP;
    }
    if ((flags & GPIO_OUTPUT) && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
        bool high = (flags & GPIO_OUTPUT_INIT_HIGH) != 0;
        // A logical high on an active-low line is a physical low, so the register bit is cleared.
        if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW)) {
            high = !high;
        }
        // The register is set before the line becomes an output, and levels are recomputed once at
        // the end, so the line goes straight to its initial level without a false edge.
        data->output_vals = high ? data->output_vals | BIT(pin) : data->output_vals & ~BIT(pin);
    }
    data->flags[pin] = flags;
    // A line that stops being an input loses its edge settings; making it an input again does not
    // bring them back.
    if (!(flags & GPIO_INPUT)) {
        data->rising &= ~BIT(pin);
        data->falling &= ~BIT(pin);
        data->pending &= ~BIT(pin);
    }
    // A new direction or pull can itself be an edge: adding a pull-up to an undriven input with
    // rising enabled interrupts.
    update_levels(port);
    return 0;
}

int emul_port_get_raw(const struct device *port, gpio_port_value_t *value) {
    *value = gpio_data_of(port)->levels;
    return 0;
}

// Register 1010 with mask 0110 and value 0100 (binary) becomes 1100. Bits of lines that are not
// outputs are kept too, and show once the line becomes one.
int emul_port_set_masked_raw(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    gpio_emul_data *data = gpio_data_of(port);
    data->output_vals = (data->output_vals & ~mask) | (value & mask);
    update_levels(port);
    return 0;
}

int emul_port_set_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    return emul_port_set_masked_raw(port, pins, pins);
}

int emul_port_clear_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    return emul_port_set_masked_raw(port, pins, 0);
}

int emul_port_toggle_bits(const struct device *port, gpio_port_pins_t pins) {
    // The whole register is inverted, but the mask lets only the chosen pins through.
    return emul_port_set_masked_raw(port, pins, ~gpio_data_of(port)->output_vals);
}

int emul_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    gpio_emul_data *data = gpio_data_of(port);
    if (pin >= kLines) {
        return -EINVAL;
    }
    // The old setting and any latched edge go first, so a request refused below leaves the line's
    // interrupt off.
    data->rising &= ~BIT(pin);
    data->falling &= ~BIT(pin);
    data->pending &= ~BIT(pin);
    if (flags & GPIO_INT_DISABLE || !(flags & GPIO_INT_ENABLE)) {
        return 0;
    }
    // Only edge interrupts on input lines are supported.
    if (!(flags & GPIO_INT_EDGE) || !(data->flags[pin] & GPIO_INPUT)) {
        return -ENOTSUP;
    }
    bool up = flags & GPIO_INT_HIGH_1;
    bool down = flags & GPIO_INT_LOW_0;
    // On an inverted line, becoming active is a physical fall, so the two edges trade places; with
    // both requested nothing changes.
    if ((flags & GPIO_INT_LEVELS_LOGICAL) && (data->common.invert & BIT(pin))) {
        bool swap = up;
        up = down;
        down = swap;
    }
    // Levels are not recomputed here, so a level already present does not interrupt, only a later
    // change.
    data->rising |= up ? BIT(pin) : 0;
    data->falling |= down ? BIT(pin) : 0;
    return 0;
}

int emul_manage_callback(const struct device *port, struct gpio_callback *cb, bool set) {
    gpio_emul_data *data = gpio_data_of(port);
    // Walking the links, not the nodes, lets the first entry be removed like the others. A
    // callback added twice is unlinked first, since inserting it again would make the list loop.
    for (gpio_callback **link = &data->callbacks; *link != nullptr; link = &(*link)->next) {
        if (*link == cb) {
            *link = cb->next;
            if (set) {
                break;  // added again below, at the front
            }
            return 0;
        }
    }
    if (!set) {
        return -EINVAL;
    }
    // The newest callback runs first, and one added by a handler waits for the next interrupt, as
    // the running pass is already past the front.
    cb->next = data->callbacks;
    data->callbacks = cb;
    return 0;
}

const gpio_driver_api gpio_emul_api = {
    emul_pin_configure,           emul_port_get_raw,     emul_port_set_masked_raw,
    emul_port_set_bits_raw,       emul_port_clear_bits_raw, emul_port_toggle_bits,
    emul_pin_interrupt_configure, emul_manage_callback,
};

int gpio_emul_init(const struct device *port) {
    posix_isr_declare(NSI_IRQ_GPIO_EMUL, 0, gpio_emul_isr, port);
    posix_irq_priority_set(NSI_IRQ_GPIO_EMUL, 0, 0);
    // Enabled last, once the handler and its port argument are in place.
    irq_enable(NSI_IRQ_GPIO_EMUL);
    return 0;
}

device_state gpio_emul_state;

} // namespace

extern const struct device z_dev_gpio_emul = {"gpio_emul", nullptr, &gpio_emul_api, &gpio_emul_state,
                                              &gpio_data, gpio_emul_init, INIT_PRE_KERNEL_1, 0};

// An edge this causes is latched and its interrupt raised before the call returns. Values for
// output lines are stored but stay unseen until the line becomes an input.
int gpio_emul_input_set_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t values) {
    gpio_emul_data *data = gpio_data_of(port);
    data->external_mask |= mask;
    data->external_vals = (data->external_vals & ~mask) | (values & mask);
    update_levels(port);
    return 0;
}

int gpio_emul_input_set(const struct device *port, gpio_pin_t pin, int value) {
    if (pin >= kLines) {
        return -EINVAL;
    }
    return gpio_emul_input_set_masked(port, BIT(pin), value != 0 ? BIT(pin) : 0);
}

// Gives 0 or 1, so a negative result can only mean an error.
int gpio_emul_output_get(const struct device *port, gpio_pin_t pin) {
    if (pin >= kLines || !(gpio_data_of(port)->flags[pin] & GPIO_OUTPUT)) {
        return -EINVAL;
    }
    return (gpio_data_of(port)->output_vals >> pin) & 1;
}

int gpio_emul_output_get_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t *values) {
    gpio_emul_data *data = gpio_data_of(port);
    // A single line in the mask that is not an output refuses the whole request and leaves values
    // untouched.
    if (mask & ~lines_with(data, GPIO_OUTPUT)) {
        return -EINVAL;
    }
    *values = data->output_vals & mask;
    return 0;
}

// Gives the flags exactly as last configured, or 0 for a line never configured.
int gpio_emul_flags_get(const struct device *port, gpio_pin_t pin, gpio_flags_t *flags) {
    if (pin >= kLines) {
        return -EINVAL;
    }
    *flags = gpio_data_of(port)->flags[pin];
    return 0;
}
