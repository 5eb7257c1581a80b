// Whether a pin is free: the board's pin claims answer.
#include "shared-bindings/microcontroller/Pin.h"

#include "common-hal/digitalio/pin_claims.h"

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return !zephyr_pin_in_use(pin);
}
