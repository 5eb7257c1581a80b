// audiodelays.Chorus: the binding over shared-module/audiodelays/Chorus.
#pragma once
#include "shared-module/audiodelays/Chorus.h"

extern const ql_obj_type_t audiodelays_chorus_type;
