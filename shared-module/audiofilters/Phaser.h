// audiofilters.Phaser: a chain of first-order all-pass stages in 16-bit
// fixed point with feedback, its output added to the dry signal.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"

struct audiofilters_phaser_obj_t {
    audiosample_base_t base;
    synthio_block_slot_t frequency;
    synthio_block_slot_t feedback;
    synthio_block_slot_t mix;
    uint8_t stages;       // per channel, 1 to 255
    ql_float_t nyquist;   // the upper limit of the frequency
    audio_effect_frame_t frame;
    ql_ptr<int16_t> allpass_buffer;  // `stages` entries per channel
    ql_ptr<int16_t> word_buffer;     // each channel's last chain output
};

extern const audiosample_p_t audiofilters_phaser_proto;

void common_hal_audiofilters_phaser_construct(audiofilters_phaser_obj_t *self, ql_int_t stages,
                                              const audio_effect_format_t &format);
void common_hal_audiofilters_phaser_deinit(audiofilters_phaser_obj_t *self);
// The low 8 bits count, 0 standing for 1; the stage memory starts cleared.
void common_hal_audiofilters_phaser_set_stages(audiofilters_phaser_obj_t *self, ql_int_t stages);
