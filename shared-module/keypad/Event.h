// The record of keypad.Event.
#pragma once
#include <cstdint>

#include "py/obj.h"

struct keypad_event_obj_t {
    ql_obj_base_t base;
    uint16_t key_number;
    bool pressed;
    ql_obj_t timestamp;
};
