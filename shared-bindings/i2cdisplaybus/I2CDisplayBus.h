// i2cdisplaybus.I2CDisplayBus and the operations the display bus core binds
// to.
#pragma once
#include <cstdint>

#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t i2cdisplaybus_i2cdisplaybus_type;
BK_TYPE_OF(i2cdisplaybus_i2cdisplaybus_obj_t, i2cdisplaybus_i2cdisplaybus_type);
// Its type's protocol: what the display registry asks of a display bus.
extern const displayio_kind_p_t i2cdisplaybus_i2cdisplaybus_kind;

// ValueError "Unable to find I2C Display at %x" when nothing answers at the
// address; the slot is then free again.
void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self,
                                                      busio_i2c_obj_t *i2c, uint16_t device_address,
                                                      const mcu_pin_obj_t *reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);

// Each takes the I2CDisplayBus object.
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ql_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ql_obj_t self);
// The I2C bus under it was deinitialised: nothing can go out any more.
bool common_hal_i2cdisplaybus_i2cdisplaybus_deinited(ql_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ql_obj_t self);
// False when the device did not take the bytes.
bool common_hal_i2cdisplaybus_i2cdisplaybus_write(ql_obj_t self, display_byte_type_t byte_type,
                                                  const uint8_t *data, uint32_t data_length);
void common_hal_i2cdisplaybus_i2cdisplaybus_send(ql_obj_t self, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t data_length);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ql_obj_t self);
void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(ql_obj_t self);
