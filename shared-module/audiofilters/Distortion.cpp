// The Distortion effect: the gains and the law's parameter are computed
// once per chunk, the law in single precision per sample.
#include "shared-module/audiofilters/Distortion.h"

#include <cmath>

namespace {

// dB to linear amplitude: e^(dB * ln(10) / 20).
inline ql_float_t db_to_gain(ql_float_t db) {
    // 20 dB gives e^2.3026, a gain of 10; 0 dB gives 1.
    return expf(0.115129255f * db);
}

// The range is symmetric, so -32768 becomes -32767.
inline int32_t clamp_full_scale(int32_t v) {
    return v < -32767 ? -32767 : v > 32767 ? 32767 : v;
}

struct distortion_effect {
    using obj_t = audiofilters_distortion_obj_t;
    struct params {
        ql_float_t drive, pre, post, mix;
        ql_float_t law;    // CLIP: the exponent; WAVESHAPE: k
        int32_t lofi_mask;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::silence_once;

    static params read_params(obj_t *self, bool) {
        params p;
        p.drive = synthio_block_slot_get_limited(&self->drive, 0.0f, 1.0f);
        p.pre = db_to_gain(synthio_block_slot_get_limited(&self->pre_gain, -60.0f, 60.0f));
        p.post = db_to_gain(synthio_block_slot_get_limited(&self->post_gain, -80.0f, 24.0f));
        p.mix = synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f);
        // The extra 0.0001 keeps the divisor and the exponent above zero at full drive, where k
        // reaches about 20000. At drive 0 the CLIP exponent is 1.0001, which leaves the signal
        // almost unchanged.
        p.law = self->mode == DISTORTION_MODE_WAVESHAPE ? p.drive * 2.0f / (1.0001f - p.drive) : 1.0001f - p.drive;
        // A negated power of two clears the bits below it: drive 0.5 shifts by 7 and gives -128,
        // so 1000 becomes 896. Drive 0 gives -1, which keeps every bit.
        p.lofi_mask = -(int32_t)(1u << (int)roundf(p.drive * 14.0f));
        return p;
    }

    static bool bypass(obj_t *, const params &p) {
        return p.mix <= 0.01f;
    }

    static int32_t shape(const obj_t *self, const params &p, int32_t x) {
        // The pre gain reaches 1000 at +60 dB, so a 16-bit sample grows to about 32.8 million and
        // still fits the integer casts below.
        ql_float_t a = p.pre * (ql_float_t)x;
        bool lofi = self->mode == DISTORTION_MODE_LOFI;
        if (lofi && !self->soft_clip) {
            // Without the soft clip LOFI needs no curve, so it stays in sample units and skips the
            // scaling to and from 1.0.
            return clamp_full_scale((int32_t)((ql_float_t)(p.lofi_mask & (int32_t)a) * p.post));
        }
        int32_t z = lofi ? p.lofi_mask & (int32_t)a : (int32_t)a;
        ql_float_t v = (ql_float_t)z / 32768.0f;
        switch (self->mode) {
            case DISTORTION_MODE_CLIP:
                // The sign is put back outside the power, since powf of a negative base with a
                // fractional exponent is NaN.
                v = z < 0 ? -powf(fabsf(v), p.law) : powf(fabsf(v), p.law);
                break;
            case DISTORTION_MODE_OVERDRIVE: {
                ql_float_t u = v * 0.686306f;
                ql_float_t q = expf(-0.75f * sqrtf(fabsf(u)));
                // The curve is uneven: full scale gives about 0.66 for a positive input and -0.95
                // for a negative one, while 0 stays 0.
                v = (expf(u) - expf(-u * (q + 1.0f))) / (expf(-u) + expf(u));
                break;
            }
            case DISTORTION_MODE_WAVESHAPE:
                // Full scale maps to itself and smaller values are lifted: with k = 2, 0.25
                // becomes 0.75 / 1.5 = 0.5.
                v = (1.0f + p.law) * v / (1.0f + fabsf(v) * p.law);
                break;
            case DISTORTION_MODE_LOFI:
                break;
        }
        v *= p.post;
        if (self->soft_clip) {
            // Both branches approach 1 or -1 without passing it, which is why the return below
            // clamps only when the soft clip is off.
            v = v > 0.0f ? 1.0f - expf(-v) : expf(v) - 1.0f;
        }
        int32_t w = (int32_t)(v * 32767.0f);
        return self->soft_clip ? w : clamp_full_scale(w);
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &, bool) {
        for (uint32_t i = 0; i < n; i++) {
            ql_float_t w = (ql_float_t)shape(self, p, in[i]);
            out[i] = (int32_t)((1.0f - p.mix) * (ql_float_t)in[i] + w * p.mix);
        }
    }

    // Each output depends on its own input sample alone, so there is no signal history to clear.
    static void reset(obj_t *) {}
};

} // namespace

const audiosample_p_t audiofilters_distortion_proto = AUDIO_EFFECT_PROTO(distortion_effect);

// Mode, soft_clip and the drive, gain and mix slots are not set here and need values before
// read_params runs.
void common_hal_audiofilters_distortion_construct(audiofilters_distortion_obj_t *self,
                                                  const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
}

void common_hal_audiofilters_distortion_deinit(audiofilters_distortion_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
}
