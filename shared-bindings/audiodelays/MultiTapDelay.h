// audiodelays.MultiTapDelay: the binding over
// shared-module/audiodelays/MultiTapDelay.
#pragma once
#include "shared-module/audiodelays/MultiTapDelay.h"
#include "shared-bindings/util/record_type.h"

// Declares the MultiTapDelay type object and associates its record type with it for the binding
// helpers.
extern const ql_obj_type_t audiodelays_multi_tap_delay_type;
BK_TYPE_OF(audiodelays_multi_tap_delay_obj_t, audiodelays_multi_tap_delay_type);
