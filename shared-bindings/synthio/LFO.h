// synthio.LFO: the binding over shared-module/synthio/LFO.
#pragma once
#include "shared-module/synthio/LFO.h"

extern const ql_obj_type_t synthio_lfo_type;
