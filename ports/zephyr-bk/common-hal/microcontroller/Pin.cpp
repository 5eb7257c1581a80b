// Whether a pin is free: the pin broker's answer.
#include "shared-bindings/microcontroller/Pin.h"

#include "internal-modules/iobroker/iobroker.h"

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return pin == nullptr || !iobroker_pin_in_use(pin->package_pin);
}
