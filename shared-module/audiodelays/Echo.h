// audiodelays.Echo: a feedback delay line with a filter chain in its
// feedback path; in freq_shift mode a change of delay reads and writes the
// line at another speed, changing the echoes' pitch.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"
#include "shared-module/audiofilters/filter_chain.h"

struct audiodelays_echo_obj_t {
    audiosample_base_t base;
    uint32_t max_delay_ms;
    synthio_block_slot_t delay_ms;
    ql_float_t current_delay_ms;  // the delay the line was last laid out for
    ql_float_t sample_ms;
    synthio_block_slot_t decay;
    audiofilters_filter_chain_t filter;
    synthio_block_slot_t mix;
    audio_effect_frame_t frame;
    bool freq_shift;
    ql_ptr<int16_t> echo_buffer;  // one region per channel
    uint32_t echo_buffer_len;     // bytes of each region in use
    uint32_t max_echo_buffer_len; // bytes of the whole line
    uint32_t echo_buffer_left_pos;  // a sample index; in freq_shift mode with 12 fraction bits
    uint32_t echo_buffer_right_pos;
    uint32_t echo_buffer_rate;  // freq_shift mode: the step per sample, 12 fraction bits
};

extern const audiosample_p_t audiodelays_echo_proto;

void common_hal_audiodelays_echo_construct(audiodelays_echo_obj_t *self, uint32_t max_delay_ms, ql_obj_t delay_ms,
                                           ql_obj_t decay, ql_obj_t mix, ql_obj_t filter, bool freq_shift,
                                           const audio_effect_format_t &format);
void common_hal_audiodelays_echo_deinit(audiodelays_echo_obj_t *self);
// Stores the delay and lays the line out again for its current value.
void common_hal_audiodelays_echo_set_delay_ms(audiodelays_echo_obj_t *self, ql_obj_t delay_ms);
// Changing the mode clears the line and both positions.
void common_hal_audiodelays_echo_set_freq_shift(audiodelays_echo_obj_t *self, bool freq_shift);
