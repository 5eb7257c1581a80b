// audiodelays.Flanger: a delay line read at a delay that a triangle
// oscillator sweeps, with feedback, added to (or subtracted from) the input.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"

struct audiodelays_flanger_obj_t {
    audiosample_base_t base;
    synthio_block_slot_t min_delay_ms;
    synthio_block_slot_t rate;
    synthio_block_slot_t depth;
    synthio_block_slot_t feedback;
    synthio_block_slot_t mix;
    uint32_t max_delay_ms;
    ql_float_t sample_ms;
    bool invert;
    audio_effect_frame_t frame;
    ql_ptr<int16_t> delay_buffer;  // one region of delay_buffer_frames samples per channel
    uint32_t delay_buffer_frames;
    uint32_t delay_buffer_pos[2];
    uint32_t lfo_phase[2];  // a full turn is 2^32
    uint32_t lfo_phase_inc;
};

extern const audiosample_p_t audiodelays_flanger_proto;

void common_hal_audiodelays_flanger_construct(audiodelays_flanger_obj_t *self, uint32_t max_delay_ms,
                                              const audio_effect_format_t &format);
void common_hal_audiodelays_flanger_deinit(audiodelays_flanger_obj_t *self);
// The left channel's oscillator, 0 to 1.
ql_float_t common_hal_audiodelays_flanger_get_lfo_value(audiodelays_flanger_obj_t *self);
