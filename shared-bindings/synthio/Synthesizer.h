// synthio.Synthesizer: the binding over shared-module/synthio/Synthesizer.
#pragma once
#include "shared-module/synthio/Synthesizer.h"

extern const ql_obj_type_t synthio_synthesizer_type;
