// audiomp3.MP3Decoder: the binding over shared-module/audiomp3/MP3Decoder.
#pragma once
#include "shared-module/audiomp3/MP3Decoder.h"

extern const ql_obj_type_t audiomp3_mp3file_type;
