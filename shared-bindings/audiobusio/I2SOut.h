// audiobusio.I2SOut: argument and state checks over the board's I2S output
// (ports/zephyr-bk/common-hal/audiobusio).
#pragma once
#include "common-hal/audiobusio/I2SOut.h"

extern const ql_obj_type_t audiobusio_i2sout_type;
