// audiocore.RawSample: the binding over shared-module/audiocore/RawSample.
#pragma once
#include "shared-module/audiocore/RawSample.h"

extern const ql_obj_type_t audiocore_rawsample_type;
