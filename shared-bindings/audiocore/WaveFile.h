// audiocore.WaveFile: the binding over shared-module/audiocore/WaveFile.
#pragma once
#include "shared-module/audiocore/WaveFile.h"

extern const ql_obj_type_t audiocore_wavefile_type;
