// audiofreeverb.Freeverb: the binding over shared-module/audiofreeverb/Freeverb.
#pragma once
#include "shared-module/audiofreeverb/Freeverb.h"

extern const ql_obj_type_t audiofreeverb_freeverb_type;
