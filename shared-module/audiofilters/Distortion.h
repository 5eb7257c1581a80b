// audiofilters.Distortion: four waveshaping laws with gains in decibels and
// an optional soft clip, mixed linearly with the dry signal.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"

enum audiofilters_distortion_mode : uint8_t {
    DISTORTION_MODE_CLIP,
    DISTORTION_MODE_LOFI,
    DISTORTION_MODE_OVERDRIVE,
    DISTORTION_MODE_WAVESHAPE,
};

struct audiofilters_distortion_obj_t {
    audiosample_base_t base;
    synthio_block_slot_t drive;
    synthio_block_slot_t pre_gain;
    synthio_block_slot_t post_gain;
    audiofilters_distortion_mode mode;
    bool soft_clip;
    synthio_block_slot_t mix;
    audio_effect_frame_t frame;
};

extern const audiosample_p_t audiofilters_distortion_proto;

void common_hal_audiofilters_distortion_construct(audiofilters_distortion_obj_t *self, const audio_effect_format_t &format);
void common_hal_audiofilters_distortion_deinit(audiofilters_distortion_obj_t *self);
