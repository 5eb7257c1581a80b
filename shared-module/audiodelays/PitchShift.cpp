// The PitchShift effect.  The read position is kept modulo the window, so a
// read step longer than the window (a large shift with a small window)
// never leaves it.
#include "shared-module/audiodelays/PitchShift.h"

#include <cmath>

namespace {

// Holds the class-specific steps of the effect. With an overlap, input goes first into the overlap
// ring and reaches the window o_len frames later, so the ring holds the samples about to replace
// the oldest ones in the window.
struct pitch_shift_effect {
    using obj_t = audiodelays_pitch_shift_obj_t;
    struct params {
        ql_float_t mix;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::silence_once;

    static params read_params(obj_t *self, bool) {
        params p = {synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f)};
        // Done before the chunk is processed, so read_rate stays constant throughout process.
        audiodelays_follow_semitones(self);
        return p;
    }

    // Not bypassed even at mix 0: the window must go on taking in input, or a later rise of the
    // mix would read old sound.
    static bool bypass(obj_t *, const params &) {
        return false;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool) {
        const audio_effect_crossfade crossfade(p.mix);
        const uint32_t c = self->base.channel_count;
        const uint32_t w_len = self->window_len / 2 / c;
        const uint32_t o_len = self->overlap_len / 2 / c;
        // Widened before the shift, so a long window keeps its high bits.
        const uint64_t window_span = (uint64_t)w_len << 8;
        int16_t *window = self->window_buffer;
        int16_t *overlap = self->overlap_buffer;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t right = channels.of(i) == 1 ? 1 : 0;
            int16_t *w = window + right * w_len;
            int16_t *o = o_len ? overlap + right * o_len : nullptr;
            int32_t x = in[i];
            if (!self->freeze) {
                if (o_len) {
                    // The ring's oldest sample must move to the window before the new input
                    // overwrites its slot.
                    w[self->window_index] = o[self->overlap_index];
                    o[self->overlap_index] = (int16_t)x;
                } else {
                    w[self->window_index] = (int16_t)x;
                }
            }
            uint32_t ri = self->read_index >> 8;
            uint32_t wi = self->window_index;
            // Frames from the write position forward to the read position, around the ring: with
            // w_len 1000, ri 3 and wi 998 it is 3 + 1000 - 998 = 5.
            uint32_t dist = ri >= wi ? ri - wi : ri + w_len - wi;
            int32_t v = w[ri];
            if (o_len && dist > 0 && dist <= o_len) {
                // Just ahead of the writer lie the samples about to be overwritten, so each is
                // blended with the one due to replace it. With o_len 4 and dist 1, three quarters
                // come from the ring; at dist 4 the window counts alone, so the blend ends without
                // a step.
                v = (int32_t)(((int64_t)(o_len - dist) * o[(self->overlap_index + dist) % o_len] + (int64_t)dist * v) /
                              (int64_t)o_len);
            }
            out[i] = crossfade(v, x);
            // The channels share the indices, which therefore move only after the last sample of a
            // frame.
            if (channels.frame_ends(i)) {
                if (!self->freeze) {
                    if (++self->window_index >= w_len) {
                        self->window_index = 0;
                    }
                    if (o_len && ++self->overlap_index >= o_len) {
                        self->overlap_index = 0;
                    }
                }
                // The sum is taken in 64 bits so it cannot wrap before the modulo. With 1000
                // frames the span is 256000, and 255900 + 512 becomes 412: frame 1 and 156/256.
                self->read_index = (uint32_t)(((uint64_t)self->read_index + self->read_rate) % window_span);
            }
        }
    }

    // The indices stay where they are, since every slot they can reach is zero.
    static void reset(obj_t *self) {
        self->freeze = false;
        for (uint32_t i = 0; i < self->window_len / 2; i++) {
            self->window_buffer[i] = 0;
        }
        for (uint32_t i = 0; self->overlap_buffer && i < self->overlap_len / 2; i++) {
            self->overlap_buffer[i] = 0;
        }
    }
};

} // namespace

const audiosample_p_t audiodelays_pitch_shift_proto = AUDIO_EFFECT_PROTO(pitch_shift_effect);

uint32_t audiodelays_read_rate(ql_float_t semitones) {
    // No shift gives 256, one frame per frame; +12 semitones gives 512 and -12 gives 128. A NaN
    // fails both comparisons below and yields 0.
    ql_float_t rate = powf(2.0f, semitones / 12.0f) * 256.0f;
    // Far beyond any audible shift the step saturates instead of wrapping.
    return rate >= 4294967040.0f ? 0xFFFFFF00u : rate > 0.0f ? (uint32_t)rate : 0;
}

// Leaves semitones, read_rate and mix unset; set_semitones has to supply the rate before process
// runs.
void common_hal_audiodelays_pitch_shift_construct(audiodelays_pitch_shift_obj_t *self, uint32_t window,
                                                  uint32_t overlap, const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->freeze = false;
    self->window_len = window;
    self->overlap_len = overlap;
    self->window_buffer = static_cast<int16_t *>(audio_effect_alloc(&self->base, window));
    self->overlap_buffer = overlap ? static_cast<int16_t *>(audio_effect_alloc(&self->base, overlap)) : nullptr;
    // An overlap too short to hold a sample per channel is none.
    if (overlap / 2 / format.channel_count == 0) {
        // In stereo, 2 bytes give 2 / 2 / 2 = 0.
        self->overlap_len = 0;
    }
    self->window_index = 0;
    self->overlap_index = 0;
    self->read_index = 0;
}

void common_hal_audiodelays_pitch_shift_deinit(audiodelays_pitch_shift_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    self->window_buffer = nullptr;
    self->overlap_buffer = nullptr;
}

void common_hal_audiodelays_pitch_shift_set_semitones(audiodelays_pitch_shift_obj_t *self, ql_obj_t semitones) {
    synthio_block_assign_slot(semitones, &self->semitones, QL_QSTR_semitones);
    // The value and the rate derived from it are stored as a pair, because
    // audiodelays_follow_semitones skips the calculation while the value is unchanged.
    self->current_semitones = synthio_block_slot_get(&self->semitones);
    self->read_rate = audiodelays_read_rate(self->current_semitones);
}
