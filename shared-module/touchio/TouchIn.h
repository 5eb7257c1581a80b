// A touch pad on one pin, sensed by timing how long the pin keeps its
// charge after it is released.
#pragma once
#include <cstdint>

#include "common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"

struct touchio_touchin_obj_t {
    ql_obj_base_t base;
    ql_ptr<digitalio_digitalinout_obj_t> digitalinout;  // null once deinitialised
    digitalio_pull_t pull;  // decides the charge level
    uint16_t threshold;     // raw readings above it count as touched
};
