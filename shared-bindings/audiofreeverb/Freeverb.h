// audiofreeverb.Freeverb: the binding over shared-module/audiofreeverb/Freeverb.
#pragma once
#include "shared-module/audiofreeverb/Freeverb.h"
#include "shared-bindings/util/record_type.h"

// Declares the type object behind the Freeverb class and ties it to its record.
extern const ql_obj_type_t audiofreeverb_freeverb_type;
BK_TYPE_OF(audiofreeverb_freeverb_obj_t, audiofreeverb_freeverb_type);
