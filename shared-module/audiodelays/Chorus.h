// audiodelays.Chorus: the recent input in one ring, several copies of it
// read at fixed spacings behind the newest sample added to the input.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"

struct audiodelays_chorus_obj_t {
    audiosample_base_t base;
    synthio_block_slot_t delay_ms;
    ql_float_t current_delay_ms;
    ql_float_t sample_ms;
    synthio_block_slot_t voices;
    synthio_block_slot_t mix;
    audio_effect_frame_t frame;
    ql_ptr<int16_t> chorus_buffer;  // interleaved as the samples arrive
    uint32_t chorus_buffer_len;      // bytes the voices span
    uint32_t max_chorus_buffer_len;  // bytes of the whole ring
    uint32_t chorus_buffer_pos;      // the write position, a sample index
    uint32_t call_len;               // chorus_buffer_len as the running pull read it
};

extern const audiosample_p_t audiodelays_chorus_proto;

void common_hal_audiodelays_chorus_construct(audiodelays_chorus_obj_t *self, uint32_t max_delay_ms,
                                             const audio_effect_format_t &format);
void common_hal_audiodelays_chorus_deinit(audiodelays_chorus_obj_t *self);
// Stores the delay and recomputes the voices' spacing for its value.
void common_hal_audiodelays_chorus_set_delay_ms(audiodelays_chorus_obj_t *self, ql_obj_t delay_ms);
