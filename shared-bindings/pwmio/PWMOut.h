// pwmio.PWMOut: the binding's type, the construction outcomes, and the port
// operations it calls (the board's common-hal/pwmio).
#pragma once
#include <cstdint>

#include "common-hal/pwmio/PWMOut.h"
#include "py/obj.h"
#include "shared-bindings/util/record_type.h"

enum pwmout_result_t : uint8_t {
    PWMOUT_OK = 0,
    PWMOUT_INVALID_PIN = 1,
    PWMOUT_INVALID_FREQUENCY = 2,
    PWMOUT_INTERNAL_RESOURCES_IN_USE = 3,
    PWMOUT_INITIALIZATION_ERROR = 4,
};

extern const ql_obj_type_t pwmio_pwmout_type;
BK_TYPE_OF(pwmio_pwmout_obj_t, pwmio_pwmout_type);

pwmout_result_t common_hal_pwmio_pwmout_construct(pwmio_pwmout_obj_t *self, const mcu_pin_obj_t *pin,
                                                  uint16_t duty, uint32_t frequency, bool variable_frequency);
void common_hal_pwmio_pwmout_deinit(pwmio_pwmout_obj_t *self);
bool common_hal_pwmio_pwmout_deinited(pwmio_pwmout_obj_t *self);
// Failures of the hardware are ignored: the duty is kept.
void common_hal_pwmio_pwmout_set_duty_cycle(pwmio_pwmout_obj_t *self, uint16_t duty);
uint16_t common_hal_pwmio_pwmout_get_duty_cycle(pwmio_pwmout_obj_t *self);
// Raises ValueError "Invalid frequency" when the period cannot be used,
// keeping the old one.  Never called with 0.
void common_hal_pwmio_pwmout_set_frequency(pwmio_pwmout_obj_t *self, uint32_t frequency);
// From the period in use, rounded to the nearest Hz; 0 when the clock is unknown.
uint32_t common_hal_pwmio_pwmout_get_frequency(pwmio_pwmout_obj_t *self);
bool common_hal_pwmio_pwmout_get_variable_frequency(pwmio_pwmout_obj_t *self);

// Raises the exception of a construction outcome other than OK.
void common_hal_pwmio_pwmout_raise_error(pwmout_result_t result);
