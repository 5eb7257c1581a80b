// vandrell_bus_device.spi_device.SPIDevice: the type.
#pragma once
#include "shared-module/vandrell_bus_device/SPIDevice.h"
#include "shared-bindings/util/kit.h"

// Ties the native SPI device struct to its script type for checked conversions, and declares it
// without a deinit.
extern const ql_obj_type_t vandrell_bus_device_spidevice_type;
BK_TYPE_OF(vandrell_bus_device_spidevice_obj_t, vandrell_bus_device_spidevice_type);

BK_CLASS_WITHOUT_DEINIT(vandrell_bus_device_spidevice_obj_t);
