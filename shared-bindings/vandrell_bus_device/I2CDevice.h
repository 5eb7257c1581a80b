// vandrell_bus_device.i2c_device.I2CDevice: the type.
#pragma once
#include "shared-module/vandrell_bus_device/I2CDevice.h"
#include "shared-bindings/util/kit.h"

// Ties the native I2C device struct to its script type for checked conversions, and declares it
// without a deinit.
extern const ql_obj_type_t vandrell_bus_device_i2cdevice_type;
BK_TYPE_OF(vandrell_bus_device_i2cdevice_obj_t, vandrell_bus_device_i2cdevice_type);

BK_CLASS_WITHOUT_DEINIT(vandrell_bus_device_i2cdevice_obj_t);
