// Digital pins on the board's GPIO controller: a line taken through the
// board's pin claims, driven and read through the RTOS GPIO interface
// (whose raw calls feed the pin tracks of the trace).  Open drain is emulated when the
// controller refuses it, as the emulated controller does: a high level
// releases the line (an input), a low level drives it.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "common-hal/digitalio/pin_claims.h"
#include "platform/drivers/gpio.h"
#include "platform/kernel.h"

// Claims the pin's line and leaves it as an input without a pull. A refused claim, a controller
// that is not ready and a failed configuration all answer DIGITALINOUT_PIN_BUSY.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    const struct device *port;
    gpio_pin_t line;
    if (zephyr_claim_gpio(pin, &port, &line) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    // Stored before the checks below because deinit works from these fields: with pin still null
    // it would return early and the claim would stay taken.
    self->pin = pin;
    self->port = port;
    self->number = line;
    if (!device_is_ready(port)) {
        printk("Port device not ready\n");
        common_hal_digitalio_digitalinout_deinit(self);
        return DIGITALINOUT_PIN_BUSY;
    }
    if (gpio_pin_configure(port, line, GPIO_INPUT) != 0) {
        common_hal_digitalio_digitalinout_deinit(self);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->direction = DIRECTION_INPUT;
    self->fake_open_drain = false;
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return !self->pin;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (!self->pin) {
        return;
    }
    zephyr_release_gpio(self->port, self->number);
    // Clearing the pin marks the object as deinitialised, so a repeated deinit does not release a
    // line that may since have been claimed again.
    self->pin = nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    // The controller is switched to input by set_pull, which configures direction and pull in one
    // call.
    common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    // Must come before set_drive_mode, which reads self->value to choose the initial level. The
    // line then becomes an output already at the requested level, with no brief pulse of the old
    // one.
    self->value = value;
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int ret;
    if (self->fake_open_drain) {
        // Under emulation a level is a change of configuration, not a pin write: true makes the
        // line an input, false an output driven low. self->direction remains DIRECTION_OUTPUT
        // throughout, since to the caller the pin is still an output.
        ret = gpio_pin_configure(self->port, self->number, value ? GPIO_INPUT : GPIO_OUTPUT_LOW);
    } else {
        ret = gpio_pin_set(self->port, self->number, value);
    }
    if (ret != 0) {
        printk("Failed to set value %d\n", ret);
    }
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    // An output is answered from the record, without asking the controller.
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    int level = gpio_pin_get(self->port, self->number);
    // A negative errno value from the controller reads as false, like a low level.
    return level > 0;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // The level travels with the output flag, so changing the drive mode keeps the value last
    // written.
    gpio_flags_t flags = self->value ? GPIO_OUTPUT_HIGH : GPIO_OUTPUT_LOW;
    if (drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        flags |= GPIO_OPEN_DRAIN;
    }
    int ret = gpio_pin_configure(self->port, self->number, flags);
    // Only a refused open drain request falls back to emulation. Any other error is reported and
    // leaves the recorded drive mode and emulation flag as they were.
    if (ret == -ENOTSUP && drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        // Has to be set before set_value, which chooses its branch by it. With value true, for
        // example, the controller refuses GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN, and set_value then
        // configures GPIO_INPUT, releasing the line.
        self->fake_open_drain = true;
        self->drive_mode = DRIVE_MODE_OPEN_DRAIN;
        common_hal_digitalio_digitalinout_set_value(self, self->value);
        return DIGITALINOUT_OK;
    }
    if (ret != 0) {
        printk("Failed to set drive mode %d\n", ret);
        return DIGITALINOUT_PIN_BUSY;
    }
    // The controller took the mode itself, so any earlier emulation ends and set_value goes back
    // to plain pin writes.
    self->fake_open_drain = false;
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // Indexed directly by the pull value, with no range check: the order must match the
    // enumerators of digitalio_pull_t, and a new one needs an entry here.
    static const gpio_flags_t pull_flags[] = {0, GPIO_PULL_UP, GPIO_PULL_DOWN};
    if (gpio_pin_configure(self->port, self->number, GPIO_INPUT | pull_flags[pull]) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    // Recorded only once the controller has accepted it, so get_pull does not report a refused
    // pull.
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
