// audiofilters.Distortion and audiofilters.DistortionMode: the binding over
// shared-module/audiofilters/Distortion.
#pragma once
#include "shared-module/audiofilters/Distortion.h"

extern const ql_obj_type_t audiofilters_distortion_type;
extern const ql_obj_type_t audiofilters_distortion_mode_type;
