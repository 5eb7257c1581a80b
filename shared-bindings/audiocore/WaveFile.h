// audiocore.WaveFile: the binding over shared-module/audiocore/WaveFile.
#pragma once
#include "shared-module/audiocore/WaveFile.h"

extern const ql_obj_type_t audioio_wavefile_type;
