// audiomixer.MixerVoice: the binding over shared-module/audiomixer/MixerVoice.
#pragma once
#include "shared-module/audiomixer/MixerVoice.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t audiomixer_mixervoice_type;
BK_TYPE_OF(audiomixer_mixervoice_obj_t, audiomixer_mixervoice_type);

// A voice has no deinit of its own; its mixer's deinit leaves it usable.
BK_CLASS_WITHOUT_DEINIT(audiomixer_mixervoice_obj_t);
