// audiomixer.MixerVoice: the binding over shared-module/audiomixer/MixerVoice.
#pragma once
#include "shared-module/audiomixer/MixerVoice.h"

extern const ql_obj_type_t audiomixer_mixervoice_type;
