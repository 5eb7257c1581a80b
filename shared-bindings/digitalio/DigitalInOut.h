// digitalio.DigitalInOut: the binding's type and the port operations it
// calls (the board's common-hal/digitalio).
#pragma once
#include "common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"
#include "shared-bindings/digitalio/types.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t digitalio_digitalinout_type;
BK_TYPE_OF(digitalio_digitalinout_obj_t, digitalio_digitalinout_type);

// Claims the pin and makes it an input without pull: OK, or PIN_BUSY for
// any failure (after releasing what it took).
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
// An output answers the last value written; an input its line's level.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);

// The pin check of the constructor: validate_obj_is_free_pin with "pin".
const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ql_obj_t obj);
