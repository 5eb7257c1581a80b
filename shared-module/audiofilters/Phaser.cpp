// The Phaser effect: all-pass coefficient and gains once per chunk, the
// stages in saturating Q15 arithmetic per sample.
#include "shared-module/audiofilters/Phaser.h"

#include "py/misc.h"
#include "shared-module/synthio/synth.h"

namespace {

struct phaser_effect {
    using obj_t = audiofilters_phaser_obj_t;
    // All three are Q15, where 32767 stands for just under 1.
    struct params {
        int32_t feedback;  // Q15
        int32_t coefficient;
        int32_t mix;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::silence_once;

    static params read_params(obj_t *self, bool) {
        // Limiting to nyquist keeps the ratio below between 0 and 1, so the coefficient cannot
        // turn negative.
        ql_float_t f = synthio_block_slot_get_limited(&self->frequency, 0.0f, self->nyquist);
        ql_float_t g = synthio_block_slot_get_limited(&self->feedback, 0.1f, 0.9f);
        int32_t mix = (int32_t)(32767.0f * synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f));
        ql_float_t ratio = f / self->nyquist;
        // The coefficient falls as the frequency rises: 32767 at 0, 0 at nyquist, and at a third
        // of nyquist (2/3) / (4/3) = 0.5, stored as 16383.
        return {(int32_t)(g * 32767.0f), (int32_t)(32767.0f * (1.0f - ratio) / (1.0f + ratio)), mix};
    }

    static bool bypass(obj_t *, const params &p) {
        // 328 / 32767 is about 0.01, so a mix of up to one percent counts as none.
        return p.mix <= 328;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool) {
        // The stage count and memory are read once: a new set from the
        // program takes effect at the next chunk.
        const uint32_t stages = self->stages;
        int16_t *memory = self->allpass_buffer;
        int16_t *last = self->word_buffer;
        const int32_t a = p.coefficient;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t r = channels.of(i) == 1 ? 1 : 0;
            int32_t x = in[i];
            // The chain's input is the sample plus a share of this channel's chain output from the
            // previous frame. Saturating keeps a strong feedback at the 16-bit limit instead of
            // letting it wrap.
            int32_t w = synthio_sat16(x + synthio_sat16(last[r] * p.feedback, 15), 0);
            // Each channel has its own run of stages: with 4 stages the right channel starts at
            // entry 4.
            int16_t *stage = memory + r * stages;
            for (uint32_t k = 0; k < stages; k++) {
                // One stored word per stage is enough: it holds the previous input plus a times
                // the previous output. The output has to be worked out before the word is
                // replaced, because it needs the old one.
                int32_t y = synthio_sat16(synthio_sat16(-a * w, 15) + stage[k], 0);
                stage[k] = (int16_t)synthio_sat16(w + synthio_sat16(a * y, 15), 0);
                // The output of this stage is the input of the next.
                w = y;
            }
            // Stored after the last stage, for the feedback of the next frame.
            last[r] = (int16_t)w;
            out[i] = synthio_mix_down_sample(x + synthio_sat16(w * p.mix, 15), 2);
        }
    }

    static void reset(obj_t *self) {
        for (uint32_t i = 0; i < self->base.channel_count; i++) {
            self->word_buffer[i] = 0;
        }
        // The product is the size set_stages allocated, so stages and allpass_buffer must belong
        // together here.
        for (uint32_t i = 0; i < (uint32_t)self->stages * self->base.channel_count; i++) {
            self->allpass_buffer[i] = 0;
        }
    }
};

} // namespace

const audiosample_p_t audiofilters_phaser_proto = AUDIO_EFFECT_PROTO(phaser_effect);

void common_hal_audiofilters_phaser_construct(audiofilters_phaser_obj_t *self, ql_int_t stages,
                                              const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->word_buffer =
        static_cast<int16_t *>(audio_effect_alloc(&self->base, format.channel_count * sizeof(int16_t)));
    // Half the sample rate: 48000 gives 24000. read_params divides by it, so it must be set before
    // the first chunk.
    self->nyquist = (ql_float_t)format.sample_rate * 0.5f;
    // Has to follow audio_effect_construct, which stores the channel count that sizes the stage
    // memory.
    common_hal_audiofilters_phaser_set_stages(self, stages);
}

void common_hal_audiofilters_phaser_deinit(audiofilters_phaser_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    self->allpass_buffer = nullptr;
    self->word_buffer = nullptr;
}

void common_hal_audiofilters_phaser_set_stages(audiofilters_phaser_obj_t *self, ql_int_t stages_in) {
    // The cast comes before the test, so 256 wraps to 0 and becomes 1, while 260 becomes 4. At
    // least one stage is left in every case.
    uint8_t stages = (uint8_t)stages_in == 0 ? 1 : (uint8_t)stages_in;
    // The new memory is complete before it replaces the old one; both
    // fields change between two pulls.
    auto memory = static_cast<int16_t *>(
        m_malloc_helper((size_t)stages * self->base.channel_count * sizeof(int16_t), M_MALLOC_FLAG_RAISE));
    self->allpass_buffer = memory;
    self->stages = stages;
}
