// audiobusio.I2SOut: argument and state checks over the board's I2S output
// (ports/zephyr-bk/common-hal/audiobusio).
#pragma once
#include "common-hal/audiobusio/I2SOut.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t audiobusio_i2sout_type;
BK_TYPE_OF(audiobusio_i2sout_obj_t, audiobusio_i2sout_type);
