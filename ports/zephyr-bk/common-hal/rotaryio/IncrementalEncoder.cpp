// Rotary encoders on two GPIO lines: inputs with pull-up, an interrupt on
// both edges of both, and an edge handler that reads the two levels and
// feeds the shared quadrature decoder.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "common-hal/digitalio/pin_claims.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"

namespace {

// Interrupt context: nothing for an encoder already deinitialised or when
// a read fails.
void incrementalencoder_gpio_callback(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins) {
    // The cast works because the RTOS callback is the first member of the wrapper record, so both
    // share one address; that is how the handler finds its encoder.
    rotaryio_incrementalencoder_obj_t *self =
        reinterpret_cast<rotaryio_incrementalencoder_gpio_callback_t *>(cb)->encoder;
    if (self == nullptr || !self->pin_a) {
        return;
    }
    int a = gpio_pin_get(self->port_a, self->number_a);
    int b = gpio_pin_get(self->port_b, self->number_b);
    if (a < 0 || b < 0) {
        return;
    }
    // A is the high bit and B the low one, so A high with B low gives 2. The construct function
    // packs its starting state the same way.
    shared_module_softencoder_state_update(self, (uint8_t)((a << 1) | b));
}

// Cleans up before raising, since the raise does not come back to the constructor and claimed
// lines would otherwise stay taken.
void fail(rotaryio_incrementalencoder_obj_t *self, int err) {
    common_hal_rotaryio_incrementalencoder_deinit(self);
    raise_zephyr_error(err);
}

int setup_line(rotaryio_incrementalencoder_obj_t *self, const struct device *port, gpio_pin_t line,
               rotaryio_incrementalencoder_gpio_callback_t *cb) {
    int err = gpio_pin_configure(port, line, GPIO_INPUT | GPIO_PULL_UP);
    if (err != 0) {
        return err;
    }
    gpio_init_callback(&cb->callback, incrementalencoder_gpio_callback, BIT(line));
    // The encoder is stored before the callback is added, because the handler reads it as soon as
    // an edge arrives.
    cb->encoder = self;
    return gpio_add_callback(port, &cb->callback);
}

} // namespace

void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    // Null ports tell deinit which claims were made. The pins are set before the first claim
    // because deinit returns at once when pin_a is null.
    self->port_a = nullptr;
    self->port_b = nullptr;
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    self->divisor = 4;
    const struct device *port;
    gpio_pin_t line;
    int err = zephyr_claim_gpio(pin_a, &port, &line);
    if (err != 0) {
        return fail(self, err);
    }
    self->port_a = port;
    self->number_a = line;
    err = zephyr_claim_gpio(pin_b, &port, &line);
    if (err != 0) {
        return fail(self, err);
    }
    self->port_b = port;
    self->number_b = line;
    if (!device_is_ready(self->port_a) || !device_is_ready(self->port_b)) {
        return fail(self, -ENODEV);
    }
    // Each step runs only if the one before succeeded, and both callbacks are in place before
    // either interrupt is switched on. A failure at any point ends in one shared clean-up.
    err = setup_line(self, self->port_a, self->number_a, &self->callback_a);
    if (err == 0) {
        err = setup_line(self, self->port_b, self->number_b, &self->callback_b);
    }
    if (err == 0) {
        err = gpio_pin_interrupt_configure(self->port_a, self->number_a, GPIO_INT_EDGE_BOTH);
    }
    if (err == 0) {
        err = gpio_pin_interrupt_configure(self->port_b, self->number_b, GPIO_INT_EDGE_BOTH);
    }
    if (err != 0) {
        return fail(self, err);
    }
    // Gives the decoder the present levels as its starting point, so the next edge is compared
    // with a real state. A failed read is negative and counts as low here.
    bool a = gpio_pin_get(self->port_a, self->number_a) > 0;
    bool b = gpio_pin_get(self->port_b, self->number_b) > 0;
    shared_module_softencoder_state_init(self, (uint8_t)((a << 1) | b));
}

bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self) {
    return !self->pin_a;
}

// Interrupts off and callbacks removed before the claims go back.
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (!self->pin_a) {
        return;
    }
    // Both ports are set only after both claims succeeded, and callbacks are added only after
    // that, so a half-built encoder skips this part.
    if (self->port_a && self->port_b) {
        gpio_pin_interrupt_configure(self->port_a, self->number_a, GPIO_INT_DISABLE);
        gpio_pin_interrupt_configure(self->port_b, self->number_b, GPIO_INT_DISABLE);
        gpio_remove_callback(self->port_a, &self->callback_a.callback);
        gpio_remove_callback(self->port_b, &self->callback_b.callback);
    }
    // The ports are tested one by one: when the claim of pin_b failed, only the first line is
    // released.
    if (self->port_a) {
        zephyr_release_gpio(self->port_a, self->number_a);
    }
    if (self->port_b) {
        zephyr_release_gpio(self->port_b, self->number_b);
    }
    // A null pin_a makes a second deinit do nothing and turns away a late call of the edge
    // handler.
    self->pin_a = nullptr;
    self->pin_b = nullptr;
    self->port_a = nullptr;
    self->port_b = nullptr;
}
