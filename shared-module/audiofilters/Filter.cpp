// The Filter effect: each chunk is split into per-channel blocks of at most
// 256 frames so every biquad runs its tight loop over one channel at a time.
#include "shared-module/audiofilters/Filter.h"

#include "shared-module/synthio/synth.h"

namespace {

struct filter_effect {
    using obj_t = audiofilters_filter_obj_t;
    struct params {
        ql_float_t mix;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::silence_once;

    static params read_params(obj_t *self, bool have_source) {
        params p = {synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f)};
        // With a source, process ticks each biquad itself, once per block; the chain is ticked
        // here only when there is none.
        if (!have_source) {
            audiofilters_tick_filter_chain(&self->filter);
        }
        return p;
    }

    static bool bypass(obj_t *self, const params &p) {
        return p.mix <= 0.01f || self->filter.objs_len == 0;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool) {
        const uint32_t c = channels.count;
        const bool mix_down = self->base.bits_per_sample == 16;
        // One region of kEffectChunkFrames per channel, so a channel's samples lie side by side
        // for the biquad loop.
        int32_t block[2 * kEffectChunkFrames];
        uint32_t i = 0;
        while (i < n) {
            // The shift divides by the channel count, which holds for one or two channels. Five
            // stereo samples left give 2 frames, and the odd sample comes round again with frames
            // at 0.
            uint32_t frames = (n - i) >> (c - 1);
            if (frames > kEffectChunkFrames) {
                frames = kEffectChunkFrames;
            }
            if (frames == 0) {
                // The chunk ends inside a frame: its last sample has no
                // partner to be filtered with and passes through.
                out[i] = in[i];
                i++;
                continue;
            }
            uint32_t count = frames * c;
            for (uint32_t k = 0; k < count; k++) {
                // Separates the interleaved channels: in stereo, k = 5 is frame 2 of the right
                // channel and goes to 256 + 2 = 258.
                block[(k % c) * kEffectChunkFrames + k / c] = in[i + k];
            }
            // Each biquad filters the block in place, so it receives the output of the one before
            // it and the order of the chain matters.
            for (uint32_t j = 0; j < self->filter.objs_len; j++) {
                synthio_biquad_t *biquad = audiofilters_chain_biquad(&self->filter, j);
                // Ticked once before the channel loop, not inside it, so that both channels of a
                // block are filtered after the same tick.
                common_hal_synthio_biquad_tick(biquad);
                for (uint32_t ch = 0; ch < c; ch++) {
                    // Every pair of biquad and channel has its own state, or the channels would
                    // mix their histories: in stereo, biquad 1 on the right uses entry 1 * 2 + 1 =
                    // 3.
                    synthio_biquad_filter_samples(biquad, &self->filter.states[j * c + ch],
                                                  block + ch * kEffectChunkFrames, frames);
                }
            }
            for (uint32_t k = 0; k < count; k++) {
                ql_float_t x = (ql_float_t)in[i + k];
                ql_float_t y = (ql_float_t)block[(k % c) * kEffectChunkFrames + k / c];
                int32_t v = (int32_t)(x * (1.0f - p.mix) + y * p.mix);
                // Only 16-bit output is mixed down. 7151 equals audio_effect_mix_down_scale(2):
                // 268435455 / (65536 - 28000), rounded down.
                out[i + k] = mix_down ? synthio_mix_down_sample(v, 7151) : v;
            }
            i += count;
        }
    }

    // The channel count is needed because the states are laid out per biquad and channel.
    static void reset(obj_t *self) {
        audiofilters_reset_filter_chain(&self->filter, self->base.channel_count);
    }
};

} // namespace

const audiosample_p_t audiofilters_filter_proto = AUDIO_EFFECT_PROTO(filter_effect);

void common_hal_audiofilters_filter_construct(audiofilters_filter_obj_t *self, ql_obj_t filter, ql_obj_t mix,
                                              const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->filter.obj = ql_const_none;
    audiofilters_assign_filter_chain(&self->filter, filter, format.channel_count);
    // An omitted mix arrives as QL_OBJ_NULL and becomes 1.0, the filtered signal alone.
    synthio_block_assign_slot(mix == QL_OBJ_NULL ? ql_obj_new_float(1.0f) : mix, &self->mix, QL_QSTR_mix);
}

void common_hal_audiofilters_filter_deinit(audiofilters_filter_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    audiofilters_deinit_filter_chain(&self->filter);
}

// Takes the channel count stored at construction, so the effect must be constructed first; the
// states have to match the layout that process indexes.
void common_hal_audiofilters_filter_set_filter(audiofilters_filter_obj_t *self, ql_obj_t filter) {
    audiofilters_assign_filter_chain(&self->filter, filter, self->base.channel_count);
}
