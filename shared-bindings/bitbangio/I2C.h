// bitbangio.I2C: the type; the work is shared-module/bitbangio.
#pragma once
#include "shared-module/bitbangio/I2C.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t bitbangio_i2c_type;
BK_TYPE_OF(bitbangio_i2c_obj_t, bitbangio_i2c_type);
