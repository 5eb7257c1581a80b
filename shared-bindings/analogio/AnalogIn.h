// analogio.AnalogIn and AnalogOut: the binding's types and the port
// operations they call (the board's common-hal/analogio).  The port scales
// every converter resolution to and from 16 bits and raises its own errors.
#pragma once
#include <cstdint>

#include "common-hal/analogio/AnalogIn.h"
#include "py/obj.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t analogio_analogin_type;
BK_TYPE_OF(analogio_analogin_obj_t, analogio_analogin_type);
extern const ql_obj_type_t analogio_analogout_type;
BK_TYPE_OF(analogio_analogout_obj_t, analogio_analogout_type);

const mcu_pin_obj_t *common_hal_analogio_analogin_validate_pin(ql_obj_t obj);
void common_hal_analogio_analogin_construct(analogio_analogin_obj_t *self, const mcu_pin_obj_t *pin);
void common_hal_analogio_analogin_deinit(analogio_analogin_obj_t *self);
bool common_hal_analogio_analogin_deinited(analogio_analogin_obj_t *self);
uint16_t common_hal_analogio_analogin_get_value(analogio_analogin_obj_t *self);
float common_hal_analogio_analogin_get_reference_voltage(analogio_analogin_obj_t *self);

void common_hal_analogio_analogout_construct(analogio_analogout_obj_t *self, const mcu_pin_obj_t *pin);
void common_hal_analogio_analogout_deinit(analogio_analogout_obj_t *self);
bool common_hal_analogio_analogout_deinited(analogio_analogout_obj_t *self);
void common_hal_analogio_analogout_set_value(analogio_analogout_obj_t *self, uint16_t value);
