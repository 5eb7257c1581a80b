// audiodelays.Echo: the binding over shared-module/audiodelays/Echo.
#pragma once
#include "shared-module/audiodelays/Echo.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t audiodelays_echo_type;
BK_TYPE_OF(audiodelays_echo_obj_t, audiodelays_echo_type);
