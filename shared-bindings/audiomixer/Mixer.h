// audiomixer.Mixer: the binding over shared-module/audiomixer/Mixer.
#pragma once
#include "shared-module/audiomixer/Mixer.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t audiomixer_mixer_type;
BK_TYPE_OF(audiomixer_mixer_obj_t, audiomixer_mixer_type);
