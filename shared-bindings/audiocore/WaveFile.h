// audiocore.WaveFile: the binding over shared-module/audiocore/WaveFile.
#pragma once
#include "shared-module/audiocore/WaveFile.h"
#include "shared-bindings/util/record_type.h"

// Declares the Python type and ties the wave record to it for shared helpers.
extern const ql_obj_type_t audiocore_wavefile_type;
BK_TYPE_OF(audioio_wavefile_obj_t, audiocore_wavefile_type);
