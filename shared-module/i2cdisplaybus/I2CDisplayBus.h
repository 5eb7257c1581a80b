// The I2CDisplayBus record: a display bus over an I2C bus, commands and
// data framed by control bytes.  It lives in the display-bus slot.
#pragma once
#include <cstdint>

#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    ql_obj_base_t base;
    ql_ptr<busio_i2c_obj_t> bus;  // the program's I2C object, inline_bus once moved, null after release
    busio_i2c_obj_t inline_bus;
    digitalio_digitalinout_obj_t reset;  // type None without a reset pin
    uint16_t address;
};
