// audiocore.RawSample: the binding over shared-module/audiocore/RawSample.
#pragma once
#include "shared-module/audiocore/RawSample.h"
#include "shared-bindings/util/record_type.h"

// Declares the Python type and ties the sample record to it for the shared helpers.
extern const ql_obj_type_t audiocore_rawsample_type;
BK_TYPE_OF(audioio_rawsample_obj_t, audiocore_rawsample_type);
