// The board's digital pin record: a claimed line of a GPIO controller with
// the settings last made through it.  Modules outside the port hold it in
// place (the status LED, display lines), so it names the controller only
// by a pointer and needs none of the platform's headers.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/types.h"
#include "shared-bindings/microcontroller/Pin.h"

struct device;

struct digitalio_digitalinout_obj_t {
    ql_obj_base_t base;
    ql_ptr<const mcu_pin_obj_t> pin;  // null when deinitialised
    ql_ptr<const struct device> port;
    uint8_t number;
    digitalio_direction_t direction;
    bool value;  // the last value written
    digitalio_drive_mode_t drive_mode;
    bool fake_open_drain;  // open drain by switching between input and output
    digitalio_pull_t pull;
};
