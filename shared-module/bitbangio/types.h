// The software I2C and SPI bus records: digital pins toggled through the
// digital-pin protocol, bits timed with the port's busy-wait.
#pragma once
#include <cstdint>

#include "py/obj.h"

struct bitbangio_i2c_obj_t {
    ql_obj_base_t base;
    ql_obj_t scl;  // null once deinitialised
    ql_obj_t sda;
    uint32_t us_delay;    // half a clock period
    uint32_t us_timeout;  // clock stretching allowed, in 1 us polls
    volatile bool locked;
    bool own_scl;
    bool own_sda;
};

struct bitbangio_spi_obj_t {
    ql_obj_base_t base;
    ql_obj_t clock;  // null once deinitialised
    ql_obj_t mosi;   // None when absent
    ql_obj_t miso;   // None when absent
    uint32_t delay_half;  // half a bit period in microseconds
    uint8_t has_miso : 1;
    uint8_t has_mosi : 1;
    uint8_t polarity : 1;
    uint8_t phase : 1;
    volatile uint8_t locked : 1;
    bool own_clock;
    bool own_mosi;
    bool own_miso;
};
