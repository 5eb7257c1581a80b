// audiodelays.PitchShift and audiodelays.GranularPitchShift: the bindings
// over shared-module/audiodelays/PitchShift and GranularPitchShift.
#pragma once
#include "shared-module/audiodelays/GranularPitchShift.h"
#include "shared-module/audiodelays/PitchShift.h"
#include "shared-bindings/util/record_type.h"

// Declares the type objects of both pitch shifters and ties each record type to its own, so one
// include serves the plain and the granular binding alike.
extern const ql_obj_type_t audiodelays_pitch_shift_type;
BK_TYPE_OF(audiodelays_pitch_shift_obj_t, audiodelays_pitch_shift_type);
extern const ql_obj_type_t audiodelays_granular_pitch_shift_type;
BK_TYPE_OF(audiodelays_granular_pitch_shift_obj_t, audiodelays_granular_pitch_shift_type);
