// synthio.LFO: the binding over shared-module/synthio/LFO.
#pragma once
#include "shared-module/synthio/LFO.h"
#include "shared-bindings/util/kit.h"

// Declares the LFO type object and ties the native record to it.
extern const ql_obj_type_t synthio_lfo_type;
BK_TYPE_OF(synthio_lfo_obj_t, synthio_lfo_type);

BK_CLASS_WITHOUT_DEINIT(synthio_lfo_obj_t);
