// audiodelays.MultiTapDelay: a feedback delay line read at any number of
// taps, each at a fraction of the delay and with its own level.
#pragma once
#include "shared-module/audiofilters/effect_frame.h"

// The taps as one block, so that a new set replaces the old one with a
// single store: positions, levels and offsets, `len` entries each.
struct audiodelays_taps_t {
    uint32_t len;
    float values[];  // positions, then levels; the offsets (u32) follow
};

struct audiodelays_multi_tap_delay_obj_t {
    audiosample_base_t base;
    ql_float_t delay_ms;
    ql_float_t sample_ms;
    synthio_block_slot_t decay;
    synthio_block_slot_t mix;
    ql_ptr<audiodelays_taps_t> taps;  // null when there are none; never scanned
    audio_effect_frame_t frame;
    ql_ptr<int16_t> delay_buffer;
    uint32_t delay_buffer_len;      // bytes in use, all channels together
    uint32_t max_delay_buffer_len;  // bytes of the whole line
    uint32_t delay_buffer_pos;
    uint32_t delay_buffer_right_pos;  // for a consumer that asks for the right channel alone
};

extern const audiosample_p_t audiodelays_multi_tap_delay_proto;

void common_hal_audiodelays_multi_tap_delay_construct(audiodelays_multi_tap_delay_obj_t *self, uint32_t max_delay_ms,
                                                      const audio_effect_format_t &format);
void common_hal_audiodelays_multi_tap_delay_deinit(audiodelays_multi_tap_delay_obj_t *self);
void common_hal_audiodelays_multi_tap_delay_set_delay_ms(audiodelays_multi_tap_delay_obj_t *self, ql_float_t delay_ms);
// Validates the taps (None or an iterable of positions and (position,
// level) pairs) before anything changes, then installs them.
void common_hal_audiodelays_multi_tap_delay_set_taps(audiodelays_multi_tap_delay_obj_t *self, ql_obj_t taps);
// None, or a tuple of (position, level) tuples.
ql_obj_t common_hal_audiodelays_multi_tap_delay_get_taps(audiodelays_multi_tap_delay_obj_t *self);
