// The board's I2C bus record, over the RTOS I2C interface: a bus is built
// from a pin pair (the pin broker hands out the device serving it; this
// board has none) or wraps a board device ("i2c@100", board.I2C()).
// Transfers are synchronous; the lock is an RTOS mutex that the
// interpreter's thread can take again.  The operations are declared in
// shared-bindings/busio/I2C.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/device.h"
#include "platform/kernel.h"
#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

struct busio_i2c_obj_t {
    ql_obj_base_t base;
    ql_ptr<const struct device> i2c_device;  // null when deinitialised
    ql_ptr<const mcu_pin_obj_t> sda;         // null for a board bus
    ql_ptr<const mcu_pin_obj_t> scl;
    struct k_mutex mutex;
    bool has_lock;
    bool dynamic;  // built from pins: the device goes back to the broker at deinit
};
