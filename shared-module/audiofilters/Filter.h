// audiofilters.Filter: the source through a chain of biquads in series,
// mixed linearly with the dry signal.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"
#include "shared-module/audiofilters/filter_chain.h"

struct audiofilters_filter_obj_t {
    audiosample_base_t base;
    audiofilters_filter_chain_t filter;
    synthio_block_slot_t mix;
    audio_effect_frame_t frame;
};

extern const audiosample_p_t audiofilters_filter_proto;

void common_hal_audiofilters_filter_construct(audiofilters_filter_obj_t *self, ql_obj_t filter, ql_obj_t mix,
                                              const audio_effect_format_t &format);
void common_hal_audiofilters_filter_deinit(audiofilters_filter_obj_t *self);
void common_hal_audiofilters_filter_set_filter(audiofilters_filter_obj_t *self, ql_obj_t filter);
