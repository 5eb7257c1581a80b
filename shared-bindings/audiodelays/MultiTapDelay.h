// audiodelays.MultiTapDelay: the binding over
// shared-module/audiodelays/MultiTapDelay.
#pragma once
#include "shared-module/audiodelays/MultiTapDelay.h"

extern const ql_obj_type_t audiodelays_multi_tap_delay_type;
