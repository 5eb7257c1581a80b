// The Flanger effect: the sweep's range and step once per chunk; per sample
// a triangle oscillator, a linearly interpolated read and the feedback.
#include "shared-module/audiodelays/Flanger.h"

#include <cmath>

#include "shared-module/synthio/synth.h"

namespace {

// Mixes the input with a copy of itself whose delay sweeps up and down. read_params turns the
// slots into fixed-point bounds, gains and a phase step; process then uses them for each sample,
// with a separate ring, write position and phase per channel. The read comes before the write at
// the same position, and the delay bounds from q16_delay keep both interpolated samples inside the
// ring's history. The two spare frames added at construction are what make the longest delay
// readable.
inline int32_t clamp16(int32_t v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// A delay in milliseconds as samples with 16 fraction bits.
uint32_t q16_delay(const audiodelays_flanger_obj_t *self, ql_float_t ms) {
    ql_float_t frames = (ql_float_t)self->base.sample_rate * ms / 1000.0f;
    // The interpolation also reads one sample further back, so the delay stops two short of the
    // ring size. The other limit, 65535, is the largest whole part that fits above 16 fraction
    // bits in 32 bits.
    uint32_t top = self->delay_buffer_frames - 2;
    ql_float_t hi = top > 65534 ? 65535.0f : (ql_float_t)top;
    // At least one sample, because the slot at the write position still holds the oldest data. For
    // example, 5 ms at 48000 Hz is 240 samples, returned as 240 * 65536.
    frames = frames < 1.0f ? 1.0f : frames > hi ? hi : frames;
    return (uint32_t)(frames * 65536.0f);
}

struct flanger_effect {
    using obj_t = audiodelays_flanger_obj_t;
    struct params {
        uint32_t dmin, dmax;
        int32_t feedback, mix;  // Q15
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::silence_once;

    static params read_params(obj_t *self, bool) {
        ql_float_t lo = synthio_block_slot_get_limited(&self->min_delay_ms, self->sample_ms,
                                                       (ql_float_t)self->max_delay_ms);
        ql_float_t rate = synthio_block_slot_get_limited(&self->rate, 0.0f, 20.0f);
        ql_float_t depth = synthio_block_slot_get_limited(&self->depth, 0.0f, 1.0f);
        ql_float_t feedback = synthio_block_slot_get_limited(&self->feedback, -0.95f, 0.95f);
        ql_float_t mix = synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f);
        // The depth covers the span from the minimum to the maximum: 1 ms, 5 ms and 0.5 give an
        // upper end of 3 ms. It does not fall below the lower end, so the unsigned difference in
        // process cannot wrap.
        params p = {q16_delay(self, lo), q16_delay(self, lo + ((ql_float_t)self->max_delay_ms - lo) * depth),
                    (int32_t)(feedback * 32767.0f), (int32_t)(mix * 32767.0f)};
        ql_float_t turns = rate / (ql_float_t)self->base.sample_rate;
        // The cap at half a turn keeps the product at 2^31 or less. A rate of 1 Hz at 48000 Hz
        // gives a step of 89478.
        self->lfo_phase_inc = (uint32_t)(uint64_t)((turns < 0.5f ? turns : 0.5f) * 4294967296.0f);
        return p;
    }

    static bool bypass(obj_t *, const params &) {
        return false;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool) {
        const uint32_t frames = self->delay_buffer_frames;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t ch = channels.of(i) == 1 ? 1 : 0;
            int16_t *line = self->delay_buffer + ch * frames;
            // The phase wraps by unsigned overflow, which is exactly one full turn.
            uint32_t phase = self->lfo_phase[ch] += self->lfo_phase_inc;
            uint32_t t = phase >> 15;
            if (phase & 0x80000000u) {
                // The second half is folded back to form the falling slope: phase 0x80000000 gives
                // 65536, which becomes 65535, and the last phase gives 0.
                t = 131071 - t;
            }
            uint32_t dq = p.dmin + (uint32_t)(((uint64_t)t * (p.dmax - p.dmin)) >> 16);
            uint32_t w = self->delay_buffer_pos[ch];
            // Adding the ring size before subtracting keeps the unsigned value from going below
            // zero; one conditional subtraction then completes the wrap.
            uint32_t r = w + frames - (dq >> 16);
            if (r >= frames) {
                r -= frames;
            }
            uint32_t older = r == 0 ? frames - 1 : r - 1;
            int32_t s0 = line[r];
            int32_t s1 = line[older];
            // A delay of 2.25 samples takes the sample 2 back and moves a quarter of the way to
            // the one 3 back: 100 and 200 give 125.
            int32_t wet = s0 + (int32_t)(((int64_t)(s1 - s0) * (dq & 0xFFFF)) >> 16);
            int32_t x = in[i];
            line[w] = (int16_t)clamp16(x + clamp16(p.feedback * wet / 32768));
            self->delay_buffer_pos[ch] = w + 1 == frames ? 0 : w + 1;
            // Below about one percent the input passes unchanged, yet the line and oscillator have
            // already advanced, so raising the mix finds recent audio.
            if (p.mix > 328) {
                int32_t wm = clamp16(wet * p.mix / 32768);
                // The input keeps its full level and the wet part is added to it, so the sum can
                // exceed 16 bits and goes through the mix-down.
                out[i] = synthio_mix_down_sample(self->invert ? x - wm : x + wm, 7151);
            } else {
                out[i] = x;
            }
        }
    }

    static void reset(obj_t *self) {
        for (uint32_t i = 0; i < self->delay_buffer_frames * self->base.channel_count; i++) {
            self->delay_buffer[i] = 0;
        }
        // Both entries are reset even for mono, which uses just the first.
        for (int c = 0; c < 2; c++) {
            self->delay_buffer_pos[c] = 0;
            self->lfo_phase[c] = 0;
        }
    }
};

} // namespace

const audiosample_p_t audiodelays_flanger_proto = AUDIO_EFFECT_PROTO(flanger_effect);

void common_hal_audiodelays_flanger_construct(audiodelays_flanger_obj_t *self, uint32_t max_delay_ms,
                                              const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->max_delay_ms = max_delay_ms;
    self->sample_ms = 1000.0f / (ql_float_t)format.sample_rate;
    // For 10 ms at 48000 Hz this is 480 + 2 = 482 frames.
    double frames = (double)floorf((ql_float_t)format.sample_rate / 1000.0f * (ql_float_t)max_delay_ms) + 2;
    uint32_t bytes = audio_effect_line_bytes(&self->base, frames * format.channel_count * 2);
    self->delay_buffer_frames = (uint32_t)frames;
    self->delay_buffer = static_cast<int16_t *>(audio_effect_alloc(&self->base, bytes));
    for (int c = 0; c < 2; c++) {
        self->delay_buffer_pos[c] = 0;
        self->lfo_phase[c] = 0;
    }
    self->lfo_phase_inc = 0;
}

void common_hal_audiodelays_flanger_deinit(audiodelays_flanger_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    self->delay_buffer = nullptr;
}

ql_float_t common_hal_audiodelays_flanger_get_lfo_value(audiodelays_flanger_obj_t *self) {
    uint32_t phase = self->lfo_phase[0];
    // The same fold as in process, so the result matches the sweep at the last processed sample;
    // phase 0x40000000 gives about 0.5.
    uint32_t t = phase >> 15;
    if (phase & 0x80000000u) {
        t = 131071 - t;
    }
    return (ql_float_t)t / 65535.0f;
}
