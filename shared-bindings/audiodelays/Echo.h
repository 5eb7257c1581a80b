// audiodelays.Echo: the binding over shared-module/audiodelays/Echo.
#pragma once
#include "shared-module/audiodelays/Echo.h"

extern const ql_obj_type_t audiodelays_echo_type;
