// synthio.Synthesizer: the binding over shared-module/synthio/Synthesizer.
#pragma once
#include "shared-module/synthio/Synthesizer.h"
#include "shared-bindings/util/record_type.h"

// Pairs the C++ synthesizer record with the Python type object that Synthesizer.cpp defines.
extern const ql_obj_type_t synthio_synthesizer_type;
BK_TYPE_OF(synthio_synthesizer_obj_t, synthio_synthesizer_type);
