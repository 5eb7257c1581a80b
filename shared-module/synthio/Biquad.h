// synthio.Biquad: a second-order IIR filter described by its kind,
// frequency, Q and gain.  Its fixed-point coefficients are shared; each user
// keeps its own history in a biquad_filter_state.
#pragma once
#include "shared-module/synthio/block.h"

enum synthio_filter_mode : uint8_t {
    SYNTHIO_LOW_PASS, SYNTHIO_HIGH_PASS, SYNTHIO_BAND_PASS, SYNTHIO_NOTCH, SYNTHIO_PEAKING_EQ, SYNTHIO_LOW_SHELF,
    SYNTHIO_HIGH_SHELF,
};
constexpr int kSynthioFilterModes = SYNTHIO_HIGH_SHELF + 1;

struct synthio_biquad_t {
    ql_obj_base_t base;
    synthio_filter_mode mode;
    synthio_block_slot_t f0, Q, A;
    ql_float_t cached_W0, cached_Q, cached_A;  // what the coefficients were computed from
    int32_t a1, a2, b0, b1, b2;                // normalised by a0, `shift` fraction bits
    uint8_t shift;
};

struct biquad_filter_state {
    int32_t x[2];  // last inputs, x[0] the most recent
    int32_t y[2];  // last outputs with 12 extra fraction bits
};

struct sincos_result_t {
    ql_float_t s, c;
};

void common_hal_synthio_biquad_init(synthio_biquad_t *self, synthio_filter_mode mode);
// Brings the coefficients up to date for the chunk being produced.
void common_hal_synthio_biquad_tick(synthio_biquad_t *self);
void synthio_biquad_filter_reset(biquad_filter_state *st);
void synthio_biquad_filter_samples(const synthio_biquad_t *self, biquad_filter_state *st, int32_t *buffer,
                                   size_t n);
int32_t synthio_biquad_filter_sample(const synthio_biquad_t *self, biquad_filter_state *st, int32_t input);
