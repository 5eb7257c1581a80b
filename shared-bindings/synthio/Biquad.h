// synthio.Biquad and synthio.FilterMode: the binding over
// shared-module/synthio/Biquad.
#pragma once
#include "shared-module/synthio/Biquad.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t synthio_biquad_type;
BK_TYPE_OF(synthio_biquad_t, synthio_biquad_type);
extern const ql_obj_type_t synthio_filter_mode_type;

BK_CLASS_WITHOUT_DEINIT(synthio_biquad_t);
