// The Freeverb effect.  The damping weights are held exactly (damp2 may be
// 32768), and the products of the comb sum and of the wet path are formed in
// 64 bits before their saturating shifts, so loud signals saturate instead
// of wrapping.
#include "shared-module/audiofreeverb/Freeverb.h"

#include "shared-module/synthio/synth.h"

namespace {

// Adds a decaying tail to each channel from delay lines of unequal length. For each chunk the
// effect frame calls read_params, which turns the slots into fixed-point gains and ticks both
// filter chains, then process, which sends every sample through the pre-filter, the reverb lines
// and the post-filter before mixing it with the dry input. Line contents, positions and low-pass
// states live in the object and carry over between chunks.
constexpr int16_t kCombLengths[kFreeverbCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int16_t kAllpassLengths[kFreeverbAllpasses] = {556, 441, 341, 225};

// v / 2^shift truncated towards zero, clamped to 16 bits.
inline int32_t sat16_wide(int64_t v, int shift) {
    // Division takes small negative values to 0, where a right shift would leave -1. The clamp
    // must come before the narrowing to 32 bits.
    int64_t q = v / ((int64_t)1 << shift);
    return q < -32768 ? -32768 : q > 32767 ? 32767 : (int32_t)q;
}

struct freeverb_effect {
    using obj_t = audiofreeverb_freeverb_obj_t;
    struct params {
        int32_t damp1, damp2, feedback;
        int32_t dry, wet;  // Q15 gains
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::zero_input_chunked;

    static params read_params(obj_t *self, bool) {
        ql_float_t roomsize = synthio_block_slot_get_limited(&self->roomsize, 0.0f, 1.0f);
        ql_float_t damp = synthio_block_slot_get_limited(&self->damp, 0.0f, 1.0f);
        ql_float_t mix = synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f);
        params p;
        // The two weights sum to 32768, so a steady signal passes the low-pass at unity gain: damp
        // 0.5 gives 6553 and 26215.
        p.damp1 = (int32_t)(damp * 13107.2f);
        p.damp2 = 32768 - p.damp1;
        ql_float_t dry = 2.0f - 2.0f * mix;
        ql_float_t wet = 2.0f * mix;
        p.dry = (int32_t)((dry < 1.0f ? dry : 1.0f) * 32767.0f);
        p.wet = (int32_t)((wet < 1.0f ? wet : 1.0f) * 32767.0f);
        // Feedback runs from 22937 (about 0.70) to 32112 (about 0.98), staying below 1 so that the
        // echoes die away even at the largest roomsize.
        p.feedback = (int32_t)(roomsize * 9175.04f) + 22937;
        audiofilters_tick_filter_chain(&self->pre_filter);
        audiofilters_tick_filter_chain(&self->post_filter);
        return p;
    }

    static bool bypass(obj_t *, const params &) {
        // Even at mix 0 the chunk goes through process: a plain copy would freeze the lines, and
        // their old contents would sound once mix is raised.
        return false;
    }

    static int32_t reverb(obj_t *self, const params &p, int32_t input, uint8_t ch) {
        int32_t sum = 0;
        for (int j = ch * kFreeverbCombs; j < (ch + 1) * kFreeverbCombs; j++) {
            int16_t *line = self->combbuffers[j];
            int16_t &at = self->combbufferindex[j];
            int32_t out = line[at];
            sum += out;
            // 16-bit inputs and weights summing to 32768 keep this sum within 2^30 in magnitude,
            // so 32 bits suffice.
            int32_t filter = synthio_sat16(out * p.damp2 + self->combfitlers[j] * p.damp1, 15);
            self->combfitlers[j] = (int16_t)filter;
            line[at] = (int16_t)synthio_sat16(synthio_sat16(filter * p.feedback, 15) + input, 0);
            if (++at >= self->combbuffersizes[j]) {
                at = 0;
            }
        }
        // Eight combs can sum to 262144 in magnitude, which times 31457 exceeds 32 bits. The scale
        // is about 0.24: 8000 becomes 1919.
        int32_t a = sat16_wide((int64_t)sum * 31457, 17);
        for (int j = ch * kFreeverbAllpasses; j < (ch + 1) * kFreeverbAllpasses; j++) {
            int16_t *line = self->allpassbuffers[j];
            int16_t &at = self->allpassbufferindex[j];
            int32_t b = line[at];
            // The line needs the incoming `a`, so it is written before `a` is replaced: with b
            // 1000 and a 200 it stores 700 and passes on 400.
            line[at] = (int16_t)((b >> 1) + a);
            a = synthio_sat16(b - a, 1);
            if (++at >= self->allpassbuffersizes[j]) {
                at = 0;
            }
        }
        return a;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool) {
        const uint8_t c = self->base.channel_count;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t ch = (uint8_t)(i % c);
            int32_t x = in[i];
            int32_t pre = (int16_t)audiofilters_process_filter_chain(&self->pre_filter, c, ch, x);
            // The lines are fed about a fifteenth of the signal (30000 becomes about 2000), which
            // leaves the combs headroom; the factor 30 below raises the wet path again.
            int32_t a = reverb(self, p, synthio_sat16(pre * 8738, 17), ch);
            int32_t w = (int16_t)audiofilters_process_filter_chain(&self->post_filter, c, ch, a);
            int32_t mixed = synthio_sat16(x * p.dry, 15) + sat16_wide((int64_t)w * p.wet * 30, 15);
            out[i] = synthio_mix_down_sample(mixed, 7151);
        }
    }

    static void reset(obj_t *self) {
        // Only the filter histories are cleared; the delay lines keep their contents, so the tail
        // carries on across a reset.
        audiofilters_reset_filter_chain(&self->pre_filter, self->base.channel_count);
        audiofilters_reset_filter_chain(&self->post_filter, self->base.channel_count);
    }
};

} // namespace

const audiosample_p_t audiofreeverb_freeverb_proto = AUDIO_EFFECT_PROTO(freeverb_effect);

void common_hal_audiofreeverb_freeverb_construct(audiofreeverb_freeverb_obj_t *self, ql_obj_t roomsize, ql_obj_t damp,
                                                 ql_obj_t pre_filter, ql_obj_t post_filter, ql_obj_t mix,
                                                 const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->pre_filter.obj = ql_const_none;
    self->post_filter.obj = ql_const_none;
    audiofilters_assign_filter_chain(&self->pre_filter, pre_filter, format.channel_count);
    audiofilters_assign_filter_chain(&self->post_filter, post_filter, format.channel_count);
    auto assign = [](synthio_block_slot_t *slot, ql_obj_t value, qstr name) {
        synthio_block_assign_slot(value == QL_OBJ_NULL ? ql_obj_new_float(0.5f) : value, slot, name);
    };
    assign(&self->roomsize, roomsize, QL_QSTR_roomsize);
    assign(&self->damp, damp, QL_QSTR_damp);
    assign(&self->mix, mix, QL_QSTR_mix);
    // Sizes are filled in for two channels, but lines are allocated only for those in use; a mono
    // stream stays within combs 0 to 7 and all-passes 0 to 3.
    for (int ch = 0; ch < 2; ch++) {
        for (int j = 0; j < kFreeverbCombs; j++) {
            self->combbuffersizes[ch * kFreeverbCombs + j] = kCombLengths[j];
        }
        for (int j = 0; j < kFreeverbAllpasses; j++) {
            self->allpassbuffersizes[ch * kFreeverbAllpasses + j] = kAllpassLengths[j];
        }
    }
    // One channel's combs take 11024 samples, or 22048 bytes. The sizes must already be set, as
    // they determine each allocation.
    for (int j = 0; j < format.channel_count * kFreeverbCombs; j++) {
        self->combbuffers[j] = static_cast<int16_t *>(
            audio_effect_alloc(&self->base, (size_t)self->combbuffersizes[j] * sizeof(int16_t)));
        self->combbufferindex[j] = 0;
        self->combfitlers[j] = 0;
    }
    for (int j = 0; j < format.channel_count * kFreeverbAllpasses; j++) {
        self->allpassbuffers[j] = static_cast<int16_t *>(
            audio_effect_alloc(&self->base, (size_t)self->allpassbuffersizes[j] * sizeof(int16_t)));
        self->allpassbufferindex[j] = 0;
    }
}

void common_hal_audiofreeverb_freeverb_deinit(audiofreeverb_freeverb_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    audiofilters_deinit_filter_chain(&self->pre_filter);
    audiofilters_deinit_filter_chain(&self->post_filter);
}
