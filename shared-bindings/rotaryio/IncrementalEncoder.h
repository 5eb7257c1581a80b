// rotaryio.IncrementalEncoder: the binding's type, the port operations it
// calls (the board's common-hal/rotaryio) and the shared quadrature
// decoder the port's edge handler feeds.
#pragma once
#include <cstdint>

#include "common-hal/rotaryio/IncrementalEncoder.h"
#include "py/obj.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t rotaryio_incrementalencoder_type;
BK_TYPE_OF(rotaryio_incrementalencoder_obj_t, rotaryio_incrementalencoder_type);

// Claims both pins, makes them inputs with pull-up, installs the edge
// handler and starts the decoder from the pins' levels; raises through
// raise_zephyr_error after releasing what it claimed.
void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self);

ql_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self,
                                                         ql_int_t position);
ql_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self);
// Only the low 8 bits count.
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ql_int_t divisor);

// The decoder (interrupt context): the state, sub-count 0 and position 0;
// then one step per pin change with the new state (A << 1) | B.
void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t quiescent_state);
void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state);
