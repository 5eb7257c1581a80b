// audiodelays.Flanger: the binding over shared-module/audiodelays/Flanger.
#pragma once
#include "shared-module/audiodelays/Flanger.h"

extern const ql_obj_type_t audiodelays_flanger_type;
