// busio.I2C: the port's I2C record and operations (common-hal/busio/I2C.h).
#pragma once
#include "common-hal/busio/I2C.h"
