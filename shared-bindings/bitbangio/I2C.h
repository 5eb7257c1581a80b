// bitbangio.I2C: the type; the work is shared-module/bitbangio.
#pragma once
#include "shared-module/bitbangio/I2C.h"

extern const ql_obj_type_t bitbangio_i2c_type;
