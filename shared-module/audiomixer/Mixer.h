// audiomixer.Mixer: a source that plays up to 255 voices at once, adding
// their scaled samples with saturation into one of two output buffers.
#pragma once
#include "shared-module/audiocore/__init__.h"
#include "shared-module/audiomixer/MixerVoice.h"

struct audiomixer_mixer_obj_t {
    audiosample_base_t base;
    ql_ptr<uint32_t> first_buffer;  // never scanned; `len` bytes each
    ql_ptr<uint32_t> second_buffer;
    uint32_t len;
    bool use_first_buffer;  // the buffer the next mix fills
    uint32_t read_count;    // buffers mixed
    uint32_t left_read_count;
    uint32_t right_read_count;
    uint8_t voice_count;
    ql_obj_t voice_tuple;
    ql_obj_t voice[];
};

extern const audiosample_p_t audiomixer_mixer_proto;

void common_hal_audiomixer_mixer_construct(audiomixer_mixer_obj_t *self, uint8_t voice_count, uint32_t buffer_size,
                                           uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                           uint32_t sample_rate);
void common_hal_audiomixer_mixer_deinit(audiomixer_mixer_obj_t *self);
bool common_hal_audiomixer_mixer_get_playing(audiomixer_mixer_obj_t *self);
