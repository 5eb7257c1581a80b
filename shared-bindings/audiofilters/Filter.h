// audiofilters.Filter: the binding over shared-module/audiofilters/Filter.
#pragma once
#include "shared-module/audiofilters/Filter.h"
#include "shared-bindings/util/record_type.h"

// Declares the Filter type object and ties the filter record to it for binding helpers.
extern const ql_obj_type_t audiofilters_filter_type;
BK_TYPE_OF(audiofilters_filter_obj_t, audiofilters_filter_type);
