// audiodelays.Chorus: the binding over shared-module/audiodelays/Chorus.
#pragma once
#include "shared-module/audiodelays/Chorus.h"
#include "shared-bindings/util/record_type.h"

// Declares the Python type and ties the chorus record to it for shared helpers.
extern const ql_obj_type_t audiodelays_chorus_type;
BK_TYPE_OF(audiodelays_chorus_obj_t, audiodelays_chorus_type);
