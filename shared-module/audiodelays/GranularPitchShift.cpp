// The GranularPitchShift effect.  A grain's read position is kept modulo
// the capture ring (it wraps there anyway), so it never overflows.
#include "shared-module/audiodelays/GranularPitchShift.h"

#include <cmath>

#include "py/misc.h"
#include "shared-module/audiodelays/PitchShift.h"

namespace {

// Changes pitch by replaying short, enveloped pieces of recent input at another speed and summing
// them. process records a sample into its channel's ring and adds up the active grains; when a
// frame is complete, end_frame advances the grains, starts a new one when due and moves the write
// index. The channels share the grains and that index, so these steps must happen once per frame,
// not per sample. The generator here scatters the grains' start points when spread is above zero.
uint32_t next_random(uint32_t *state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

struct granular_effect {
    using obj_t = audiodelays_granular_pitch_shift_obj_t;
    struct params {
        ql_float_t mix;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::silence_once;

    static void begin_call(obj_t *self, const audio_effect_channels &) {
        // 1024 frames at density 4 give a spacing of 256. The density must not be 0, since
        // construction divides by it too; a density above the grain size gives 1.
        self->spacing = self->grain_size < self->density ? 1 : self->grain_size / self->density;
    }

    static params read_params(obj_t *self, bool) {
        params p = {synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f)};
        audiodelays_follow_semitones(self);
        return p;
    }

    static bool bypass(obj_t *, const params &) {
        return false;
    }

    static void start_grain(obj_t *self) {
        const uint32_t k = self->capture_len;
        // Takes the first free grain. With all of them busy the start is dropped and end_frame
        // simply counts down again.
        for (auto &grain : self->grains) {
            if (grain.active) {
                continue;
            }
            uint32_t offset = 0;
            uint32_t range = self->spread > 0.0f ? (uint32_t)((ql_float_t)self->grain_size * self->spread) : 0;
            if (range != 0) {
                // The range is inclusive: a grain size of 1024 and a spread of 0.5 give offsets
                // from 0 to 512.
                offset = next_random(&self->rng_state) % (range + 1);
            }
            // Starts one grain length behind the frame just recorded, further back by the offset.
            // Adding the ring length twice keeps the unsigned sum positive: size 1024, ring 2048,
            // write index 100 and no offset give 3172 % 2048 = 1124.
            uint64_t start = ((uint64_t)self->write_index + k + k - self->grain_size - offset % k) % k;
            grain = {true, (uint32_t)(start << 8), self->read_rate, 0, self->grain_size};
            return;
        }
    }

    static void end_frame(obj_t *self) {
        const uint64_t span = (uint64_t)self->capture_len << 8;
        for (auto &grain : self->grains) {
            if (grain.active) {
                grain.read_index = (uint32_t)(((uint64_t)grain.read_index + grain.read_rate) % span);
                // The length equals the envelope's size, so the grain ends before its phase could
                // index past the table.
                if (++grain.phase >= grain.length) {
                    grain.active = false;
                }
            }
        }
        // Runs after the advance, so a grain that just ended frees its place, and the new one is
        // first heard at phase 0 in the next frame. The spacing counts the frames between two
        // starts.
        if (self->samples_until_next_grain == 0) {
            start_grain(self);
            self->samples_until_next_grain = self->spacing;
        } else {
            self->samples_until_next_grain--;
        }
        // Moved last, because start_grain measures from the frame just written.
        if (++self->write_index >= self->capture_len) {
            self->write_index = 0;
        }
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool) {
        const audio_effect_crossfade crossfade(p.mix);
        const uint32_t k = self->capture_len;
        const int16_t *envelope = self->envelope_table;
        for (uint32_t i = 0; i < n; i++) {
            int16_t *capture = self->capture_buffer + (channels.of(i) == 1 ? k : 0);
            int32_t x = in[i];
            capture[self->write_index] = (int16_t)x;
            int32_t sum = 0;
            for (const auto &grain : self->grains) {
                if (!grain.active) {
                    continue;
                }
                uint32_t at = grain.read_index >> 8;  // below k: read indexes wrap at k << 8
                int32_t s0 = capture[at];
                // The neighbour of the ring's last sample is its first.
                int32_t s1 = capture[at + 1 == k ? 0 : at + 1];
                // A fraction of 128 is halfway: 100 and 200 give 150.
                int32_t y = s0 + (((s1 - s0) * (int32_t)(grain.read_index & 0xFF)) >> 8);
                sum += (envelope[grain.phase] * y) >> 15;
            }
            // Eight full-scale grains times a gain of 32768 would overflow 32 bits, hence the
            // wider product.
            int32_t wet = (int32_t)(((int64_t)sum * self->grain_gain) >> 15);
            out[i] = crossfade(wet, x);
            if (channels.frame_ends(i)) {
                end_frame(self);
            }
        }
    }

    static void reset(obj_t *self) {
        for (uint32_t i = 0; i < self->capture_len * self->base.channel_count; i++) {
            self->capture_buffer[i] = 0;
        }
        for (auto &grain : self->grains) {
            grain.active = false;
        }
        // Zero makes the first completed frame start a grain. The envelope table and the random
        // state are kept.
        self->samples_until_next_grain = 0;
        self->write_index = 0;
    }
};

} // namespace

const audiosample_p_t audiodelays_granular_pitch_shift_proto = AUDIO_EFFECT_PROTO(granular_effect);

void common_hal_audiodelays_granular_pitch_shift_construct(audiodelays_granular_pitch_shift_obj_t *self,
                                                           uint32_t grain_size, uint32_t density,
                                                           const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->grain_size = grain_size;
    self->density = density;
    // Must not be zero: the shifts and XORs in next_random would then return zero forever.
    self->rng_state = 0x1234ABCD;
    // A Hann envelope averages one half, so overlapping grains add up to about density / 2, and
    // the gain is the inverse: density 4 gives 16384, one half in Q15. Densities 1 and 2 give full
    // gain.
    uint32_t gain = 65536 / density;
    self->grain_gain = gain < 32768 ? gain : 32768;
    // Twice the grain size leaves room for a grain that starts one length back and falls behind
    // while reading slowly.
    self->capture_len = 2 * grain_size;
    // Two grain lengths of 2-byte samples make 4 bytes per grain frame and channel.
    self->capture_buffer = static_cast<int16_t *>(
        audio_effect_alloc(&self->base, m_checked_size(grain_size, (size_t)format.channel_count * 4)));
    self->write_index = 0;
    self->envelope_table =
        static_cast<int16_t *>(audio_effect_alloc(&self->base, m_checked_size(grain_size, sizeof(int16_t))));
    // Dividing by size - 1 puts zeros at both ends, so grains start and stop without a click; size
    // 5 gives 0, 0.5, 1, 0.5, 0. A size of 1 would divide by zero.
    ql_float_t span = grain_size > 1 ? (ql_float_t)(grain_size - 1) : 1.0f;
    for (uint32_t i = 0; i < grain_size; i++) {
        self->envelope_table[i] =
            (int16_t)((1.0f - cosf(6.2831855f * (ql_float_t)i / span)) * 0.5f * 32767.0f);
    }
    for (auto &grain : self->grains) {
        grain.active = false;
    }
    self->samples_until_next_grain = 0;
    // Holds until begin_call works out the real value.
    self->spacing = 1;
}

void common_hal_audiodelays_granular_pitch_shift_deinit(audiodelays_granular_pitch_shift_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    self->capture_buffer = nullptr;
    self->envelope_table = nullptr;
}

void common_hal_audiodelays_granular_pitch_shift_set_semitones(audiodelays_granular_pitch_shift_obj_t *self,
                                                               ql_obj_t semitones) {
    synthio_block_assign_slot(semitones, &self->semitones, QL_QSTR_semitones);
    self->current_semitones = synthio_block_slot_get(&self->semitones);
    // Grains already playing keep the rate they copied at their start; this one reaches the grains
    // started later.
    self->read_rate = audiodelays_read_rate(self->current_semitones);
}
