// One chip select on an SPI bus with the device's clock settings, reached
// through the bus's Python methods (try_lock, configure, write, unlock).
#pragma once
#include <cstdint>

#include "py/obj.h"

struct vandrell_bus_device_spidevice_obj_t {
    ql_obj_base_t base;
    ql_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
    ql_obj_t chip_select;  // a digitalio.DigitalInOut, or None
    bool cs_active_value;
};

// A given chip select becomes a push-pull output driven high at once.
void common_hal_vandrell_bus_device_spidevice_construct(vandrell_bus_device_spidevice_obj_t *self, ql_obj_t spi,
                                                        ql_obj_t chip_select, bool cs_active_value,
                                                        uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                        uint8_t extra_clocks);
// Locks (waiting as I2CDevice does), configures and selects; answers the
// bus.  A failing configure leaves the bus unlocked.
ql_obj_t common_hal_vandrell_bus_device_spidevice_enter(vandrell_bus_device_spidevice_obj_t *self);
// Deselects, sends at least extra_clocks clocks, unlocks; the bus is
// unlocked also when a write fails.
void common_hal_vandrell_bus_device_spidevice_exit(vandrell_bus_device_spidevice_obj_t *self);
