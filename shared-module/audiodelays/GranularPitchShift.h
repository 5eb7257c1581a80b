// audiodelays.GranularPitchShift: the input recorded into a capture ring and
// played back by up to eight overlapping grains, each shaped by a Hann
// envelope and read at 2^(semitones/12) of the input's speed.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"

constexpr int kGranularGrains = 8;

struct audiodelays_granular_grain_t {
    bool active;
    uint32_t read_index;  // in the capture region, 8 fraction bits
    uint32_t read_rate;   // fixed when the grain starts
    uint32_t phase;       // frames played: the index into the envelope
    uint32_t length;
};

struct audiodelays_granular_pitch_shift_obj_t {
    audiosample_base_t base;
    synthio_block_slot_t semitones;
    ql_float_t current_semitones;
    synthio_block_slot_t mix;
    audio_effect_frame_t frame;
    ql_ptr<int16_t> capture_buffer;  // capture_len samples per channel
    uint32_t capture_len;
    uint32_t write_index;
    audiodelays_granular_grain_t grains[kGranularGrains];
    uint32_t samples_until_next_grain;
    uint32_t grain_size;
    uint32_t density;
    ql_float_t spread;
    uint32_t rng_state;
    uint32_t grain_gain;  // Q15
    ql_ptr<int16_t> envelope_table;
    uint32_t read_rate;
    uint32_t spacing;  // frames between grain starts, for the running pull
};

extern const audiosample_p_t audiodelays_granular_pitch_shift_proto;

void common_hal_audiodelays_granular_pitch_shift_construct(audiodelays_granular_pitch_shift_obj_t *self,
                                                           uint32_t grain_size, uint32_t density,
                                                           const audio_effect_format_t &format);
void common_hal_audiodelays_granular_pitch_shift_deinit(audiodelays_granular_pitch_shift_obj_t *self);
void common_hal_audiodelays_granular_pitch_shift_set_semitones(audiodelays_granular_pitch_shift_obj_t *self,
                                                               ql_obj_t semitones);
