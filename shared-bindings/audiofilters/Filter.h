// audiofilters.Filter: the binding over shared-module/audiofilters/Filter.
#pragma once
#include "shared-module/audiofilters/Filter.h"

extern const ql_obj_type_t audiofilters_filter_type;
