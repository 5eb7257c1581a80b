// audiodelays.PitchShift and audiodelays.GranularPitchShift: the bindings
// over shared-module/audiodelays/PitchShift and GranularPitchShift.
#pragma once
#include "shared-module/audiodelays/GranularPitchShift.h"
#include "shared-module/audiodelays/PitchShift.h"

extern const ql_obj_type_t audiodelays_pitch_shift_type;
extern const ql_obj_type_t audiodelays_granular_pitch_shift_type;
