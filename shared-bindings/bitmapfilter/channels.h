// The named-tuple types of channel weights, in static storage: the module
// table lists the storage itself, code asks for the type through
// bitmapfilter_channel_type.
#pragma once
#include "py/objnamedtuple.h"

enum bitmapfilter_channel_kind_t {
    BITMAPFILTER_CHANNEL_SCALE,
    BITMAPFILTER_CHANNEL_SCALE_OFFSET,
    BITMAPFILTER_CHANNEL_MIXER,
    BITMAPFILTER_CHANNEL_MIXER_OFFSET,
    BITMAPFILTER_CHANNEL_KINDS,
};

extern uint8_t bitmapfilter_channel_scale_storage[];
extern uint8_t bitmapfilter_channel_scale_offset_storage[];
extern uint8_t bitmapfilter_channel_mixer_storage[];
extern uint8_t bitmapfilter_channel_mixer_offset_storage[];

const ql_obj_type_t *bitmapfilter_channel_type(bitmapfilter_channel_kind_t kind);
