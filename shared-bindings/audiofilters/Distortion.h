// audiofilters.Distortion and audiofilters.DistortionMode: the binding over
// shared-module/audiofilters/Distortion.
#pragma once
#include "shared-module/audiofilters/Distortion.h"
#include "shared-bindings/util/record_type.h"

// Declares the Distortion and DistortionMode type objects; just the effect has a record type to
// associate with its type.
extern const ql_obj_type_t audiofilters_distortion_type;
BK_TYPE_OF(audiofilters_distortion_obj_t, audiofilters_distortion_type);
extern const ql_obj_type_t audiofilters_distortion_mode_type;
