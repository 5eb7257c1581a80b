// The SharpMemoryFramebuffer record: the frame memory of a memory-in-pixel
// LCD (Sharp monochrome or JDI colour), kept as the panel's transfer image,
// with its SPI bus and chip-select pin.  It lives in the display-bus slot;
// the frame memory lives on the port heap.
#pragma once
#include <cstdint>

#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct sharpdisplay_framebuffer_obj_t {
    ql_obj_base_t base;
    ql_ptr<busio_spi_obj_t> bus;  // the program's SPI object, or inline_bus once moved
    busio_spi_obj_t inline_bus;
    digitalio_digitalinout_obj_t chip_select;  // active high
    ql_buffer_info_t bufinfo;                  // the frame memory; its type code is never set
    uint16_t width;
    uint16_t height;
    uint32_t baudrate;
    bool full_refresh;  // the next transfer sends every line
    bool jdi_display;
};
