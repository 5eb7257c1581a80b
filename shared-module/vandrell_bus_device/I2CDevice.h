// One device address on an I2C bus reached through the bus's Python
// methods (try_lock, unlock, probe, readfrom_into, writeto,
// writeto_then_readfrom), so any object with them serves as the bus.
#pragma once
#include <cstdint>

#include "py/obj.h"

struct vandrell_bus_device_i2cdevice_obj_t {
    ql_obj_base_t base;
    ql_obj_t i2c;
    uint8_t device_address;
};

void common_hal_vandrell_bus_device_i2cdevice_construct(vandrell_bus_device_i2cdevice_obj_t *self, ql_obj_t i2c,
                                                        uint8_t device_address);
// Calls try_lock until it answers true, running the background callbacks
// and raising a pending exception (Ctrl-C) between attempts.
void common_hal_vandrell_bus_device_i2cdevice_lock(vandrell_bus_device_i2cdevice_obj_t *self);
void common_hal_vandrell_bus_device_i2cdevice_unlock(vandrell_bus_device_i2cdevice_obj_t *self);
// ValueError "No I2C device at address: 0x%x" when probe answers false.
// The bus is unlocked again whatever happens, an exception from probe too.
void common_hal_vandrell_bus_device_i2cdevice_probe_for_device(vandrell_bus_device_i2cdevice_obj_t *self);
