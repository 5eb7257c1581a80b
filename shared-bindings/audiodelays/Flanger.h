// audiodelays.Flanger: the binding over shared-module/audiodelays/Flanger.
#pragma once
#include "shared-module/audiodelays/Flanger.h"
#include "shared-bindings/util/record_type.h"

// Declares the Flanger type object and ties the flanger record to it, for typed binding helpers.
extern const ql_obj_type_t audiodelays_flanger_type;
BK_TYPE_OF(audiodelays_flanger_obj_t, audiodelays_flanger_type);
