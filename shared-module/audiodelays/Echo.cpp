// The Echo effect: the delay line's layout follows the delay once per
// chunk; per sample the line is read, fed back through the filter chain
// and mixed with the input by the crossfade law.
#include "shared-module/audiodelays/Echo.h"

#include <cmath>

#include "shared-module/synthio/synth.h"

namespace {

// Produces decaying repeats of the input from one allocation split into equal regions, one per
// channel. read_params calls lay_out, which turns the delay into a length in use or, in freq_shift
// mode, a step size; process then walks a region with its channel's own position and stores there
// what feed returns. The two modes hold that position in different units, so a switch of mode has
// to restart it. lay_out relies on the sizes, the sample period and the delay slot, so
// construction calls it last.
uint32_t region_bytes(const audiodelays_echo_obj_t *self) {
    return self->max_echo_buffer_len / self->base.channel_count;
}

void lay_out(audiodelays_echo_obj_t *self, ql_float_t delay) {
    // A delay under one sample period is raised to it, which keeps the division below away from
    // zero.
    if (delay < self->sample_ms) {
        delay = self->sample_ms;
    }
    uint32_t region = region_bytes(self);
    if (self->freq_shift) {
        // The whole region stays in use and the step varies instead: a maximum of 1000 ms and a
        // delay of 250 ms give 4 * 4096 = 16384, four slots per sample. The clamps keep the step
        // at 1 or more and within 32 bits for the cast.
        ql_float_t rate = (ql_float_t)self->max_delay_ms / delay * 4096.0f;
        self->echo_buffer_rate = rate < 1.0f ? 1 : rate >= 4294967040.0f ? 0xFFFFFF00u : (uint32_t)rate;
        self->echo_buffer_len = region;
    } else {
        ql_float_t samples = (ql_float_t)self->base.sample_rate / 1000.0f * delay;
        // At 48000 Hz a delay of 250 ms is 12000 samples, so 24000 bytes. The 64-bit type leaves
        // room for the doubling.
        uint64_t len = samples >= 4294967040.0f ? UINT32_MAX : (uint64_t)(uint32_t)samples * 2;
        if (len < self->frame.buffer_len) {
            len = self->frame.buffer_len;
        }
        // The cap comes after the minimum, so the region wins when they conflict; a longer line
        // would run into the next channel's region.
        if (len > region) {
            len = region;
        }
        self->echo_buffer_len = (uint32_t)len & ~1u;
        uint32_t samples_in_use = self->echo_buffer_len / 2;
        for (uint32_t c = 0; c < self->base.channel_count; c++) {
            int16_t *start = self->echo_buffer + c * (region / 2);
            // Samples past the new end are cleared, or a later, longer delay would play old audio
            // from them.
            for (uint32_t i = samples_in_use; i < region / 2; i++) {
                start[i] = 0;
            }
        }
    }
    self->current_delay_ms = delay;
}

struct echo_effect {
    using obj_t = audiodelays_echo_obj_t;
    struct params {
        ql_float_t mix, decay;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::zero_input_once;

    static params read_params(obj_t *self, bool) {
        params p = {synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f),
                    synthio_block_slot_get_limited(&self->decay, 0.0f, 1.0f)};
        ql_float_t delay = synthio_block_slot_get(&self->delay_ms);
        // In freq_shift mode a new layout costs one division, so it is done unconditionally.
        // Otherwise it clears the unused tail, so it waits for a change of at least one sample
        // period.
        if (self->freq_shift || fabsf(self->current_delay_ms - delay) >= self->sample_ms) {
            lay_out(self, delay);
        }
        audiofilters_tick_filter_chain(&self->filter);
        return p;
    }

    static bool bypass(obj_t *, const params &p) {
        // The wet gain is twice the mix, so this holds for a mix up to 0.005.
        return 2.0f * p.mix <= 0.01f;
    }

    // The value fed back into the line: the decayed echo plus the input,
    // limited to the stream's scale, through the filter chain.
    static int16_t feed(obj_t *self, ql_float_t echo, int32_t x, ql_float_t decay, uint8_t channel, bool limited) {
        int32_t w = (int32_t)(echo * decay + (ql_float_t)x);
        bool eight_bit = self->base.bits_per_sample == 8;
        // With a source the sum of input and echo can leave the sample range and is limited before
        // the filters see it. For 8-bit audio, 100 + 60 becomes 127.
        if (limited) {
            w = eight_bit ? (w < -128 ? -128 : w > 127 ? 127 : w) : synthio_mix_down_sample(w, 7151);
        }
        int32_t out = audiofilters_process_filter_chain(&self->filter, self->base.channel_count, channel, w);
        return eight_bit && limited ? (int16_t)(int8_t)out : (int16_t)out;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool have_source) {
        // The line and its positions are left untouched here, so the stored echoes resume where
        // they stopped once the mix is raised.
        if (!have_source && bypass(self, p)) {
            for (uint32_t i = 0; i < n; i++) {
                out[i] = 0;
            }
            return;
        }
        const audio_effect_crossfade crossfade(p.mix);
        // Without a source the echo is scaled directly: a mix of 0.25 gives a gain of 0.5, and
        // from 0.5 upwards the gain stays at 1.
        const ql_float_t idle_gain = 2.0f * p.mix < 1.0f ? 2.0f * p.mix : 1.0f;
        const uint32_t len = self->echo_buffer_len / 2;
        const uint32_t region = region_bytes(self) / 2;
        int16_t *line = self->echo_buffer;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t ch = channels.of(i) == 1 ? 1 : 0;
            // A reference, so the advance made below persists into the next chunk.
            uint32_t &pos = ch == 1 ? self->echo_buffer_right_pos : self->echo_buffer_left_pos;
            int16_t *region_start = line + (ch == 1 ? region : 0);
            int32_t x = in[i];
            int32_t echo;
            if (self->freq_shift) {
                uint32_t slot = pos >> 12;
                echo = region_start[slot % len];
                uint64_t next = (uint64_t)pos + self->echo_buffer_rate;
                // Each slot crossed in this step gets its own old value fed back. From position
                // 10240 (slot 2.5) a step of 6144 ends at 16384, so slots 2 and 3 are rewritten; a
                // step below 4096 may cross none and store nothing.
                for (uint64_t j = slot; j < next >> 12; j++) {
                    int16_t &at = region_start[j % len];
                    at = feed(self, (ql_float_t)at, x, p.decay, ch, have_source);
                }
                // The remainder keeps the 12 fraction bits across the wrap, so fractional steps do
                // not drift.
                pos = (uint32_t)(next % ((uint64_t)len << 12));
            } else {
                // Reading before writing makes the echo one full line length old. A position left
                // beyond a shortened line finds a cleared sample here and wraps right after.
                echo = region_start[pos];
                region_start[pos] = feed(self, (ql_float_t)echo, x, p.decay, ch, have_source);
                if (++pos >= len) {
                    pos = 0;
                }
            }
            out[i] = have_source ? crossfade(echo, x) : (int32_t)((ql_float_t)echo * idle_gain);
        }
    }

    static void reset(obj_t *self) {
        // The full allocation is cleared, not just the length in use; the positions stay as they
        // are.
        for (uint32_t i = 0; i < self->max_echo_buffer_len / 2; i++) {
            self->echo_buffer[i] = 0;
        }
        audiofilters_reset_filter_chain(&self->filter, self->base.channel_count);
    }
};

} // namespace

const audiosample_p_t audiodelays_echo_proto = AUDIO_EFFECT_PROTO(echo_effect);

void common_hal_audiodelays_echo_construct(audiodelays_echo_obj_t *self, uint32_t max_delay_ms, ql_obj_t delay_ms,
                                           ql_obj_t decay, ql_obj_t mix, ql_obj_t filter, bool freq_shift,
                                           const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->filter.obj = ql_const_none;
    audiofilters_assign_filter_chain(&self->filter, filter, format.channel_count);
    synthio_block_assign_slot(decay, &self->decay, QL_QSTR_decay);
    synthio_block_assign_slot(mix, &self->mix, QL_QSTR_mix);
    synthio_block_assign_slot(delay_ms, &self->delay_ms, QL_QSTR_delay_ms);
    self->max_delay_ms = max_delay_ms;
    self->freq_shift = freq_shift;
    self->sample_ms = 1000.0f / (ql_float_t)format.sample_rate;
    ql_float_t samples = (ql_float_t)format.sample_rate / 1000.0f * (ql_float_t)max_delay_ms;
    // Rounding down to whole samples first keeps the regions equal: 10 ms at 48000 Hz in stereo is
    // 480 * 2 * 2 = 1920 bytes.
    self->max_echo_buffer_len = audio_effect_line_bytes(&self->base, (double)floorf(samples) * format.channel_count * 2);
    self->echo_buffer =
        static_cast<int16_t *>(audio_effect_alloc(&self->base, self->max_echo_buffer_len));
    self->echo_buffer_left_pos = 0;
    self->echo_buffer_right_pos = 0;
    lay_out(self, synthio_block_slot_get(&self->delay_ms));
}

void common_hal_audiodelays_echo_deinit(audiodelays_echo_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    audiofilters_deinit_filter_chain(&self->filter);
    self->echo_buffer = nullptr;
}

void common_hal_audiodelays_echo_set_delay_ms(audiodelays_echo_obj_t *self, ql_obj_t delay_ms) {
    synthio_block_assign_slot(delay_ms, &self->delay_ms, QL_QSTR_delay_ms);
    lay_out(self, synthio_block_slot_get(&self->delay_ms));
}

void common_hal_audiodelays_echo_set_freq_shift(audiodelays_echo_obj_t *self, bool freq_shift) {
    // Setting the mode it already has keeps the echoes. On a real change a position with 12
    // fraction bits would be a far too large plain index, so both return to 0.
    if (freq_shift != self->freq_shift) {
        for (uint32_t i = 0; i < self->max_echo_buffer_len / 2; i++) {
            self->echo_buffer[i] = 0;
        }
        self->echo_buffer_left_pos = 0;
        self->echo_buffer_right_pos = 0;
    }
    // Stored before lay_out, which branches on it.
    self->freq_shift = freq_shift;
    lay_out(self, synthio_block_slot_get(&self->delay_ms));
}
