// audiodelays.PitchShift: the input written into a circular window and read
// back at 2^(semitones/12) of its speed, the seam where reading passes
// writing smoothed by a short overlap ring.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"

struct audiodelays_pitch_shift_obj_t {
    audiosample_base_t base;
    synthio_block_slot_t semitones;
    ql_float_t current_semitones;
    synthio_block_slot_t mix;
    bool freeze;
    uint32_t window_len;   // bytes
    uint32_t overlap_len;  // bytes, 0 for none
    audio_effect_frame_t frame;
    ql_ptr<int16_t> window_buffer;   // one region per channel
    uint32_t window_index;           // shared by the channels
    ql_ptr<int16_t> overlap_buffer;  // one region per channel; null without overlap
    uint32_t overlap_index;
    uint32_t read_index;  // 8 fraction bits
    uint32_t read_rate;   // 8 fraction bits
};

extern const audiosample_p_t audiodelays_pitch_shift_proto;

// The read step, 8 fraction bits, for a shift in semitones.
uint32_t audiodelays_read_rate(ql_float_t semitones);

// Follows a shifter's semitones input: the read step is worked out again
// only when the shift has changed.
template <typename Shifter> void audiodelays_follow_semitones(Shifter *self) {
    ql_float_t s = synthio_block_slot_get(&self->semitones);
    if (s != self->current_semitones) {
        self->read_rate = audiodelays_read_rate(s);
        self->current_semitones = s;
    }
}

void common_hal_audiodelays_pitch_shift_construct(audiodelays_pitch_shift_obj_t *self, uint32_t window,
                                                  uint32_t overlap, const audio_effect_format_t &format);
void common_hal_audiodelays_pitch_shift_deinit(audiodelays_pitch_shift_obj_t *self);
void common_hal_audiodelays_pitch_shift_set_semitones(audiodelays_pitch_shift_obj_t *self, ql_obj_t semitones);
