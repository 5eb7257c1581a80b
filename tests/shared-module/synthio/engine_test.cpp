// The engine's fixed-point arithmetic against golden values worked out by
// hand: the soft limiter, the saturating shift, pitch bends, envelope steps
// on 256-frame boundaries, and the fraction bits a biquad chooses.
#include <gtest/gtest.h>

#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/envelope.h"
#include "shared-module/synthio/synth.h"
#include "tests/core/core_fixture.h"

// Feeds hand-picked inputs to the synthesis helpers and compares the results with exact integers,
// or with narrow tolerances for the filter. The mixing, shift and pitch tests are single calls
// without state, while the envelope and filter tests pass one state struct through a series of
// calls, so each result there depends on the calls before it. The filter tests must initialise the
// struct, set its three inputs and tick it before filtering a sample, as the tick is what turns
// inputs into coefficients.
TEST(SynthioMixDown, SoftLimiterAboveTheKnee) {
    const struct {
        int32_t in, out;
    } cases[] = {
        {0, 0}, {28000, 28000}, {-28000, -28000}, {93536, 28735}, {196596, 29890}, {-196596, -29891},
    };
    for (const auto &c : cases) {
        // The part above 28000 is scaled by 735 / 65536: 93536 is 65536 over and gives 28735. The
        // negative case rounds down, so -1890.8 becomes -1891 and the two signs differ by one.
        EXPECT_EQ(synthio_mix_down_sample(c.in, 735), c.out) << c.in;
    }
}

TEST(SynthioMixDown, SaturatingShiftTruncatesTowardsZero) {
    // A plain arithmetic shift would give -2 here and -1 on the next line.
    EXPECT_EQ(synthio_sat16(-65537, 16), -1);
    EXPECT_EQ(synthio_sat16(-65535, 16), 0);
    EXPECT_EQ(synthio_sat16(32767 * 32767, 16), 16383);
    EXPECT_EQ(synthio_sat16(INT32_MAX, 8), 32767);
    EXPECT_EQ(synthio_sat16(INT32_MIN, 8), -32768);
}

TEST(SynthioPitchBend, OctavesAndSemitones) {
    const uint32_t f = 440u << 16;
    EXPECT_EQ(synthio_pitch_bend(f, 0), f);
    EXPECT_EQ(synthio_pitch_bend(f, 32768), 880u << 16);
    EXPECT_EQ(synthio_pitch_bend(f, -32768), 220u << 16);
    // The expected shift wraps in 32 bits: 440 << 28 keeps only the low four bits of 440, which
    // leaves 0x80000000.
    EXPECT_EQ(synthio_pitch_bend(f, 12 * 32768), f << 12);
    // Half an octave: the table's sixth entry weighted 65535 / 65536.
    EXPECT_EQ(synthio_pitch_bend(f, 16384), (uint32_t)(((uint64_t)f * (32768 + (65535 * 13573 >> 16))) >> 15));
}

TEST(SynthioEnvelope, StepsOnlyOnWholeChunksOf256Frames) {
    // The default Envelope at 48000 frames a second.
    const synthio_envelope_definition_t def = {1747, -699, -699, 32767, 26213};
    synthio_envelope_state_t st = {0, 0, SYNTHIO_ENVELOPE_STATE_ATTACK};
    synthio_envelope_state_step(&st, &def, 255);
    EXPECT_EQ(st.level, 0);
    // The 255 frames of the call before are carried over, so one more frame completes a chunk.
    synthio_envelope_state_step(&st, &def, 1);
    EXPECT_EQ(st.level, 1747);
    synthio_envelope_state_step(&st, &def, 17 * 256);
    EXPECT_EQ(st.level, 18 * 1747);
    EXPECT_EQ(st.state, SYNTHIO_ENVELOPE_STATE_ATTACK);
    synthio_envelope_state_step(&st, &def, 256);  // clamped at the attack level
    EXPECT_EQ(st.level, 32767);
    EXPECT_EQ(st.state, SYNTHIO_ENVELOPE_STATE_DECAY);
    synthio_envelope_state_step(&st, &def, 9 * 256);
    EXPECT_EQ(st.level, 32767 - 9 * 699);
    EXPECT_EQ(st.state, SYNTHIO_ENVELOPE_STATE_DECAY);
    synthio_envelope_state_step(&st, &def, 256);  // clamped at the sustain level
    EXPECT_EQ(st.level, 26213);
    EXPECT_EQ(st.state, SYNTHIO_ENVELOPE_STATE_SUSTAIN);
    st.state = SYNTHIO_ENVELOPE_STATE_RELEASE;
    synthio_envelope_state_step(&st, &def, 37 * 256);
    EXPECT_EQ(st.level, 26213 - 37 * 699);
    // 26213 - 37 * 699 leaves 350, less than one release step, so the level stops at 0.
    synthio_envelope_state_step(&st, &def, 256);
    EXPECT_EQ(st.level, 0);
}

class SynthioBiquad : public CoreTest {};

TEST_F(SynthioBiquad, LowPassAt1000HzUses30FractionBits) {
    synthio_biquad_t b = {};
    common_hal_synthio_biquad_init(&b, SYNTHIO_LOW_PASS);
    b.f0.obj = ql_obj_new_float(1000.0f);
    b.Q.obj = ql_obj_new_float(0.7071f);
    b.A.obj = ql_obj_new_float(0.0f);
    // The expected coefficients assume this rate of 48000, so it is set before the filter's tick.
    shared_bindings_synthio_lfo_tick(48000, 256);
    common_hal_synthio_biquad_tick(&b);
    EXPECT_EQ(b.shift, 30);
    EXPECT_NEAR(b.a1 / 1073741824.0, -1.81534, 1e-4);
    EXPECT_NEAR(b.b0 / 1073741824.0, 0.003916, 1e-5);
    // A full-scale step settles at full scale: the gain at 0 Hz is 1.
    biquad_filter_state st = {};
    int32_t y = 0;
    for (int i = 0; i < 2000; i++) {
        y = synthio_biquad_filter_sample(&b, &st, 32767);
    }
    EXPECT_NEAR(y, 32767, 2);
}

TEST_F(SynthioBiquad, NewFilterOutputsSilence) {
    synthio_biquad_t b = {};
    common_hal_synthio_biquad_init(&b, SYNTHIO_HIGH_PASS);
    b.f0.obj = b.Q.obj = b.A.obj = ql_obj_new_float(0.0f);
    common_hal_synthio_biquad_tick(&b);
    biquad_filter_state st = {};
    // With all three inputs at 0.0, even a full-scale sample must come out as 0.
    EXPECT_EQ(synthio_biquad_filter_sample(&b, &st, 32767), 0);
    EXPECT_EQ(b.shift, 15);
}
