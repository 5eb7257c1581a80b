// audiofreeverb.Freeverb: a reverb of eight parallel low-pass-feedback comb
// filters and four series all-pass filters per channel, in 16-bit fixed
// point, with optional filter chains before and after it.  Signed 16-bit
// streams only.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"
#include "shared-module/audiofilters/filter_chain.h"

constexpr int kFreeverbCombs = 8;
constexpr int kFreeverbAllpasses = 4;

struct audiofreeverb_freeverb_obj_t {
    audiosample_base_t base;
    synthio_block_slot_t roomsize;
    synthio_block_slot_t damp;
    audiofilters_filter_chain_t pre_filter;
    audiofilters_filter_chain_t post_filter;
    synthio_block_slot_t mix;
    audio_effect_frame_t frame;
    // Lines 0 to 7 (combs) and 0 to 3 (all-passes) are the left (or only)
    // channel's, the next ones the right's.
    int16_t combbuffersizes[2 * kFreeverbCombs];
    ql_ptr<int16_t> combbuffers[2 * kFreeverbCombs];
    int16_t combbufferindex[2 * kFreeverbCombs];
    int16_t combfitlers[2 * kFreeverbCombs];  // each comb's low-pass state
    int16_t allpassbuffersizes[2 * kFreeverbAllpasses];
    ql_ptr<int16_t> allpassbuffers[2 * kFreeverbAllpasses];
    int16_t allpassbufferindex[2 * kFreeverbAllpasses];
};

extern const audiosample_p_t audiofreeverb_freeverb_proto;

void common_hal_audiofreeverb_freeverb_construct(audiofreeverb_freeverb_obj_t *self, ql_obj_t roomsize, ql_obj_t damp,
                                                 ql_obj_t pre_filter, ql_obj_t post_filter, ql_obj_t mix,
                                                 const audio_effect_format_t &format);
void common_hal_audiofreeverb_freeverb_deinit(audiofreeverb_freeverb_obj_t *self);
