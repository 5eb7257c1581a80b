// The FourWire record: a display bus over an SPI bus with data/command,
// chip-select and reset lines.  It lives in the display-bus slot.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"

struct fourwire_fourwire_obj_t {
    ql_obj_base_t base;
    ql_ptr<busio_spi_obj_t> bus;  // the program's SPI object, or inline_bus once moved
    busio_spi_obj_t inline_bus;
    ql_obj_t command;  // DigitalInOut or None (9-bit three-wire mode)
    ql_obj_t chip_select;
    ql_obj_t reset;
    uint32_t frequency;
    uint8_t polarity;
    uint8_t phase;
    bool own_command;
    bool own_chip_select;
    bool own_reset;
};
