// audiomixer.Mixer: the binding over shared-module/audiomixer/Mixer.
#pragma once
#include "shared-module/audiomixer/Mixer.h"

extern const ql_obj_type_t audiomixer_mixer_type;
