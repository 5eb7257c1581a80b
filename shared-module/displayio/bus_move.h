// Moving a program's SPI or I2C object into a display bus's own record at
// the end of a run (the rule is written beside the bus slot in __init__.h).
#pragma once
#include "py/obj.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"

// When *bus is the program's object on the collected heap, copies it into
// inline_bus, points *bus at the copy and marks the program's object moved.
void displayio_move_spi_bus(ql_ptr<busio_spi_obj_t> *bus, busio_spi_obj_t *inline_bus);
void displayio_move_i2c_bus(ql_ptr<busio_i2c_obj_t> *bus, busio_i2c_obj_t *inline_bus);
