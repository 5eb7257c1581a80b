// The rainbowio module's implementation operation.
#pragma once
#include <cstdint>
#include "py/obj.h"

// The colour 0xRRGGBB at a position on a 256-step wheel from red through
// green and blue back to red; any position, reduced modulo 256.
int32_t colorwheel(ql_float_t pos);
