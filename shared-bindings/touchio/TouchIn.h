// touchio.TouchIn: the binding's type and the shared measurement.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/touchio/TouchIn.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t touchio_touchin_type;
BK_TYPE_OF(touchio_touchin_obj_t, touchio_touchin_type);

// Claims the pin and sets the threshold from a first reading; ValueError
// "No pullup on pin; 1Mohm recommended" (or pulldown) when the pad never
// changes level, with the pin released.
void common_hal_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin,
                                          digitalio_pull_t pull);
void common_hal_touchio_touchin_deinit(touchio_touchin_obj_t *self);
bool common_hal_touchio_touchin_deinited(touchio_touchin_obj_t *self);
// A new reading (0 .. 10000) above the threshold.
bool common_hal_touchio_touchin_get_value(touchio_touchin_obj_t *self);
uint16_t common_hal_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self);
uint16_t common_hal_touchio_touchin_get_threshold(touchio_touchin_obj_t *self);
void common_hal_touchio_touchin_set_threshold(touchio_touchin_obj_t *self, uint16_t threshold);
