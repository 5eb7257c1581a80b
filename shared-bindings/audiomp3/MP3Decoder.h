// audiomp3.MP3Decoder: the binding over shared-module/audiomp3/MP3Decoder.
#pragma once
#include "shared-module/audiomp3/MP3Decoder.h"
#include "shared-bindings/util/record_type.h"

// Declares the type object behind the MP3Decoder class and ties it to its record.
extern const ql_obj_type_t audiomp3_mp3file_type;
BK_TYPE_OF(audiomp3_mp3file_obj_t, audiomp3_mp3file_type);
