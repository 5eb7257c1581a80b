// Biquad coefficients from the audio-equaliser cookbook formulas, with a
// polynomial sine and cosine and a bit-level inverse square root, and the
// fixed-point direct-form filter.
#include "shared-module/synthio/Biquad.h"

#include <cmath>
#include <cstring>

namespace {

// Turns a filter's frequency, Q and gain into five fixed-point coefficients, then runs samples
// through the resulting second-order filter. The tick function reads the parameter slots and, when
// a value has changed, recomputes the coefficients with the approximations below and stores them
// with their common shift. The sample functions only read those results, while the signal history
// lives in a separate state. Init comes first, then a tick before samples are filtered.
constexpr double kPi = 3.14159265358979323846;

// Folds an angle from 0 to pi into 0 to pi/4, where the polynomials are used. For 2.0 the folds
// give 1.1416, then 0.4292; the swap yields sine 0.909 and cosine 0.416, and the negation, which
// must follow the swap, makes the cosine -0.416.
sincos_result_t fast_sincos(ql_float_t W0) {
    double w = W0;
    bool negate_cos = false, exchange = false;
    if (w > kPi / 2) {
        w = kPi - w;
        negate_cos = true;
    }
    if (w > kPi / 4) {
        w = kPi / 2 - w;
        exchange = true;
    }
    ql_float_t wf = (ql_float_t)w;
    ql_float_t w2 = wf * wf;
    double s = w * (((-0.00019495635 * w2 + 0.0083319786) * w2 - 0.16666651) * w2 + 1);
    double c = (((2.4438452e-05 * w2 - 0.0013887368) * w2 + 0.041666647) * w2 - 0.5) * w2 + 1;
    if (exchange) {
        double t = s;
        s = c;
        c = t;
    }
    if (negate_cos) {
        c = -c;
    }
    return {(ql_float_t)s, (ql_float_t)c};
}

// Estimates 1/sqrt(a) from the float's bits, refines it with one Newton step, and multiplies by a
// to get the root.
ql_float_t fast_sqrt(ql_float_t a) {
    uint32_t bits;
    memcpy(&bits, &a, 4);
    bits = 0x5f3759df - (bits >> 1);
    ql_float_t y;
    memcpy(&y, &bits, 4);
    y = y * (1.5f - 0.5f * a * y * y);
    return a * y;
}

// Unlike ==, this matches a NaN with an identical NaN, so such an input does not force a
// recomputation on every tick.
bool same_bits(ql_float_t a, ql_float_t b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

int32_t to_fixed(ql_float_t v, int shift) {
    ql_float_t r = roundf(ldexpf(v, shift));
    if (r != r) {
        return INT32_MIN;
    }
    // The limits are tested before the cast because converting an out-of-range float to an integer
    // is undefined.
    if (r >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (r <= -2147483648.0f) {
        return INT32_MIN;
    }
    return (int32_t)r;
}

} // namespace

void common_hal_synthio_biquad_init(synthio_biquad_t *self, synthio_filter_mode mode) {
    self->mode = mode;
    self->shift = 15;
}

void common_hal_synthio_biquad_tick(synthio_biquad_t *self) {
    ql_float_t W0 = synthio_block_slot_get(&self->f0) * synthio_global_W_scale;
    ql_float_t Q = synthio_block_slot_get(&self->Q);
    // Relies on the modes that use A being numbered from SYNTHIO_PEAKING_EQ upwards; for the
    // others a constant 0 keeps A out of the change test.
    ql_float_t A = self->mode >= SYNTHIO_PEAKING_EQ ? synthio_block_slot_get(&self->A) : 0;
    if (same_bits(W0, self->cached_W0) && same_bits(Q, self->cached_Q) && same_bits(A, self->cached_A)) {
        return;
    }
    self->cached_W0 = W0;
    self->cached_Q = Q;
    self->cached_A = A;

    sincos_result_t sc = fast_sincos(W0);
    ql_float_t c = sc.c;
    ql_float_t alpha = sc.s / (2 * Q);
    ql_float_t b0, b1, b2, a0, a1, a2;
    switch (self->mode) {
    case SYNTHIO_LOW_PASS:
        b1 = 1 - c;
        b0 = b2 = b1 * 0.5f;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case SYNTHIO_HIGH_PASS:
        b1 = -(1 + c);
        b0 = b2 = (1 + c) * 0.5f;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case SYNTHIO_BAND_PASS:
        b0 = alpha, b1 = 0, b2 = -alpha;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case SYNTHIO_NOTCH:
        b0 = 1, b1 = -2 * c, b2 = 1;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case SYNTHIO_PEAKING_EQ:
        // With A at 1 the numerator equals the denominator, so the signal passes unchanged.
        b0 = 1 + A * alpha, b1 = -2 * c, b2 = 1 - A * alpha;
        a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    case SYNTHIO_LOW_SHELF: {
        ql_float_t sa = 2 * fast_sqrt(A) * alpha;
        b0 = A * ((A + 1) - (A - 1) * c + sa);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - sa);
        a0 = (A + 1) + (A - 1) * c + sa;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - sa;
        break;
    }
    default: {  // SYNTHIO_HIGH_SHELF
        ql_float_t sa = 2 * fast_sqrt(A) * alpha;
        b0 = A * ((A + 1) + (A - 1) * c + sa);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - sa);
        a0 = (A + 1) - (A - 1) * c + sa;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - sa;
        break;
    }
    }
    ql_float_t recip = 1 / a0;
    ql_float_t coef[5] = {a1 * recip, a2 * recip, b0 * recip, b1 * recip, b2 * recip};
    // Starting at 1 caps the shift at 30. A largest coefficient of 1.9 gives e = 1 and shift 30;
    // 2.0 gives e = 2 and shift 29, so both still fit in 32 bits.
    ql_float_t m = 1.0f;
    for (ql_float_t v : coef) {
        if (fabsf(v) > m) {
            m = fabsf(v);
        }
    }
    int e;
    frexpf(m, &e);
    int shift = 31 - e;
    shift = shift < 1 ? 1 : shift > 30 ? 30 : shift;
    self->shift = (uint8_t)shift;
    self->a1 = to_fixed(coef[0], shift);
    self->a2 = to_fixed(coef[1], shift);
    self->b0 = to_fixed(coef[2], shift);
    self->b1 = to_fixed(coef[3], shift);
    self->b2 = to_fixed(coef[4], shift);
}

void synthio_biquad_filter_reset(biquad_filter_state *st) {
    *st = {};
}

// Past outputs keep 12 extra fraction bits, hence the factor 4096 on the input terms. The clamp is
// -32768 to 32767 in that scale and is applied before y is stored, which bounds the feedback too.
// The return rounds: y = 6144, or 1.5, gives 2.
int32_t synthio_biquad_filter_sample(const synthio_biquad_t *self, biquad_filter_state *st, int32_t x) {
    int shift = self->shift;
    int64_t acc = ((int64_t)self->b0 * x + (int64_t)self->b1 * st->x[0] + (int64_t)self->b2 * st->x[1]) * 4096 -
                  (int64_t)self->a1 * st->y[0] - (int64_t)self->a2 * st->y[1] + ((int64_t)1 << (shift - 1));
    int64_t y = acc >> shift;
    y = y < -134217728 ? -134217728 : y > 134213632 ? 134213632 : y;
    st->x[1] = st->x[0];
    st->x[0] = x;
    st->y[1] = st->y[0];
    st->y[0] = (int32_t)y;
    return (int32_t)((y + 2048) >> 12);
}

// Filters in place; st carries over between calls, so consecutive blocks join without a break.
void synthio_biquad_filter_samples(const synthio_biquad_t *self, biquad_filter_state *st, int32_t *buffer,
                                   size_t n) {
    for (size_t i = 0; i < n; i++) {
        buffer[i] = synthio_biquad_filter_sample(self, st, buffer[i]);
    }
}
