// The Chorus effect.  The voice count has no bound of its own; it is held
// to 65535 so that the sum of the voices and its limiter scale stay within
// 32 bits, and every voice's read index is taken modulo the ring, so a
// spacing that turns negative (more voices than samples spanned) still
// reads inside it.
#include "shared-module/audiodelays/Chorus.h"

#include <cmath>

#include "shared-module/synthio/synth.h"

namespace {

// Mixes the input with several delayed copies of itself, read back from a ring of 16-bit samples.
// Construction sizes the ring; setting the delay, or a block value that has moved far enough,
// works out how much of it the voices span. Each call copies that span first, then process writes
// every input sample to the ring and reads the voices at even steps back from it. Construction
// must come before the delay is set, since the spacing needs the ring size and the length of one
// sample.
constexpr uint32_t kMaxVoices = 65535;

void space_voices(audiodelays_chorus_obj_t *self, ql_float_t delay) {
    if (delay < self->sample_ms) {
        delay = self->sample_ms;
    }
    ql_float_t samples = (ql_float_t)self->base.sample_rate / 1000.0f * delay;
    uint64_t len = samples >= 4294967040.0f ? UINT64_MAX / 8
                                            : (uint64_t)self->base.channel_count * (uint32_t)samples * 2;
    self->chorus_buffer_len = len > self->max_chorus_buffer_len ? self->max_chorus_buffer_len : (uint32_t)len;
    self->current_delay_ms = delay;
}

struct chorus_effect {
    using obj_t = audiodelays_chorus_obj_t;
    struct params {
        uint32_t voices;
        ql_float_t mix;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::silence_chunked;

    static void begin_call(obj_t *self, const audio_effect_channels &) {
        // process spaces its voices by this copy, so a span changed by read_params after it takes
        // effect only once the copy is taken again.
        self->call_len = self->chorus_buffer_len;
    }

    static params read_params(obj_t *self, bool) {
        ql_float_t v = synthio_block_slot_get(&self->voices);
        // Fractions are dropped (2.9 gives 2), and anything not above 1 gives one voice.
        uint32_t voices = v > 1.0f ? (v >= (ql_float_t)kMaxVoices ? kMaxVoices : (uint32_t)v) : 1;
        params p = {voices, synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f)};
        ql_float_t delay = synthio_block_slot_get(&self->delay_ms);
        // Smaller moves than one sample period keep the present spacing.
        if (fabsf(self->current_delay_ms - delay) >= self->sample_ms) {
            space_voices(self, delay);
        }
        return p;
    }

    static bool bypass(obj_t *, const params &) {
        return false;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &, bool) {
        const int64_t ring = self->max_chorus_buffer_len / 2;
        const int64_t len = self->call_len / 2;
        int16_t *buffer = self->chorus_buffer;
        const int32_t scale = audio_effect_mix_down_scale(p.voices);
        // With a span of 2400 samples and 3 voices the step is 2400 / 2 - 1 = 1199, so the voices
        // read 0, 1199 and 2398 samples back. One voice skips the division by zero.
        const int64_t spacing = p.voices > 1 ? len / (p.voices - 1) - 1 : 0;
        for (uint32_t i = 0; i < n; i++) {
            int32_t x = in[i];
            buffer[self->chorus_buffer_pos] = (int16_t)x;
            int64_t newest = self->chorus_buffer_pos;
            self->chorus_buffer_pos++;
            int32_t wet = x;
            if (p.voices > 1) {
                int64_t sum = 0;
                int64_t k = newest;
                for (uint32_t v = 0; v < p.voices; v++) {
                    k %= ring;
                    // The remainder of a negative index is negative in C++, so one ring length
                    // brings it back into range.
                    if (k < 0) {
                        k += ring;
                    }
                    sum += buffer[k];
                    k -= spacing;
                }
                wet = synthio_mix_down_sample((int32_t)sum, scale);
            }
            // The dry sample keeps full weight whatever the mix; mix scales only the voices added
            // to it.
            out[i] = synthio_mix_down_sample(x + (int32_t)((ql_float_t)wet * p.mix), 2);
            if (self->chorus_buffer_pos >= ring) {
                self->chorus_buffer_pos = 0;
            }
        }
    }

    static void reset(obj_t *self) {
        for (uint32_t i = 0; i < self->chorus_buffer_len / 2; i++) {
            self->chorus_buffer[i] = 0;
        }
    }
};

} // namespace

const audiosample_p_t audiodelays_chorus_proto = AUDIO_EFFECT_PROTO(chorus_effect);

void common_hal_audiodelays_chorus_construct(audiodelays_chorus_obj_t *self, uint32_t max_delay_ms,
                                             const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->sample_ms = 1000.0f / (ql_float_t)format.sample_rate;
    ql_float_t bytes = (ql_float_t)format.channel_count * 2.0f *
                       ((ql_float_t)format.sample_rate / 1000.0f * (ql_float_t)max_delay_ms);
    self->max_chorus_buffer_len = audio_effect_line_bytes(&self->base, (double)floorf(bytes));
    // The ring holds at least one sample, so that it can wrap.
    if (self->max_chorus_buffer_len < 2) {
        // A zero maximum delay would otherwise leave process taking a remainder by zero.
        self->max_chorus_buffer_len = 2;
    }
    self->chorus_buffer = static_cast<int16_t *>(audio_effect_alloc(&self->base, self->max_chorus_buffer_len));
    self->chorus_buffer_pos = 0;
}

void common_hal_audiodelays_chorus_deinit(audiodelays_chorus_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    self->chorus_buffer = nullptr;
}

void common_hal_audiodelays_chorus_set_delay_ms(audiodelays_chorus_obj_t *self, ql_obj_t delay_ms) {
    synthio_block_assign_slot(delay_ms, &self->delay_ms, QL_QSTR_delay_ms);
    // Spaces the voices at once, whatever the size of the change; construction leaves the span
    // unset.
    space_voices(self, synthio_block_slot_get(&self->delay_ms));
}
