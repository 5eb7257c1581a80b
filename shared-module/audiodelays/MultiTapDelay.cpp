// The MultiTapDelay effect: the taps are read behind one shared position,
// summed through the mix-down, and the line is fed back at the position.
#include "shared-module/audiodelays/MultiTapDelay.h"

#include <cmath>

#include "py/misc.h"
#include "py/objfloat.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-module/synthio/synth.h"

namespace {

// Plays several delayed copies of the input from one feedback line per channel. A tap set is a
// single block holding positions, levels and offsets one after another, reached through the three
// accessors here; the offsets are derived from the positions and the current line length. That is
// why set_delay_ms and set_taps both end by computing them. process reads the taps, then feeds
// back the oldest sample, so the taps shape what is heard but not what recirculates. set_delay_ms
// has to run before the first pull, as construction does not set the length in use.
float *tap_positions(audiodelays_taps_t *taps) {
    return taps->values;
}
float *tap_levels(audiodelays_taps_t *taps) {
    return taps->values + taps->len;
}
// The last third of the float storage holds integers, which relies on both types having the same
// size.
uint32_t *tap_offsets(audiodelays_taps_t *taps) {
    return reinterpret_cast<uint32_t *>(taps->values + 2 * taps->len);
}

uint32_t region_len(const audiodelays_multi_tap_delay_obj_t *self) {
    return self->delay_buffer_len / self->base.channel_count / 2;
}

void compute_offsets(audiodelays_multi_tap_delay_obj_t *self, audiodelays_taps_t *taps) {
    // No tap set is a normal state, so set_delay_ms can call this without checking.
    if (taps == nullptr) {
        return;
    }
    ql_float_t len = (ql_float_t)region_len(self);
    for (uint32_t i = 0; i < taps->len; i++) {
        // A position is a fraction of the line: 0.5 of 12000 samples is 6000. A position of 1
        // gives the full length, which process wraps to the same slot as 0, the oldest sample.
        tap_offsets(taps)[i] = (uint32_t)(len * tap_positions(taps)[i]);
    }
}

struct multi_tap_effect {
    using obj_t = audiodelays_multi_tap_delay_obj_t;
    struct params {
        ql_float_t mix, decay;
    };
    static constexpr audio_effect_idle idle = audio_effect_idle::zero_input_chunked;

    static params read_params(obj_t *self, bool) {
        return {synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f),
                synthio_block_slot_get_limited(&self->decay, 0.0f, 1.0f)};
    }

    static bool bypass(obj_t *, const params &) {
        return false;
    }

    static uint32_t &position(obj_t *self, const audio_effect_channels &channels) {
        // Channel 1 pulled on its own advances a separate position, so it does not move the one
        // channel 0 uses; interleaved pulls share the first.
        return channels.single && channels.channel == 1 ? self->delay_buffer_right_pos : self->delay_buffer_pos;
    }

    static void process(obj_t *self, const params &p, const int32_t *in, int32_t *out, uint32_t n,
                        const audio_effect_channels &channels, bool) {
        // The taps are taken once per chunk: a new set from the program
        // replaces the block, it never changes under this loop.
        audiodelays_taps_t *taps = self->taps;
        const uint32_t tap_count = taps ? taps->len : 0;
        const int32_t tap_scale = audio_effect_mix_down_scale(tap_count);
        const audio_effect_crossfade crossfade(p.mix);
        const uint32_t len = region_len(self);
        const bool eight_bit = self->base.bits_per_sample == 8;
        uint32_t &pos = position(self, channels);
        // A shorter delay set since the last chunk can leave the position beyond the new end.
        if (pos >= len) {
            pos = 0;
        }
        for (uint32_t i = 0; i < n; i++) {
            // The second region begins right after the length in use, not at a fixed half of the
            // allocation, so it moves when the delay changes.
            int16_t *line = self->delay_buffer + (channels.of(i) == 1 ? len : 0);
            int32_t x = in[i];
            int32_t sum = 0;
            for (uint32_t t = 0; t < tap_count; t++) {
                // Offsets reach at most the line length, so adding it first keeps the unsigned
                // difference from wrapping. With length 100, position 10 and offset 30 this reads
                // slot 80.
                int16_t s = line[(len + pos - tap_offsets(taps)[t]) % len];
                sum += (int32_t)((ql_float_t)s * tap_levels(taps)[t]);
            }
            // One tap has a level of at most 1 and cannot exceed the sample range; a sum of
            // several can, so it is scaled down.
            int32_t wet = tap_count > 1 ? synthio_mix_down_sample(sum, tap_scale) : sum;
            // Read before the write below replaces it, so this sample is one full line length old.
            int32_t echo = line[pos];
            int32_t fed = x + (int32_t)((ql_float_t)echo * p.decay);
            // With a decay near 1 the stored sum could outgrow a sample, so it is limited: clamped
            // for 8-bit audio, mixed down otherwise.
            line[pos] = (int16_t)(eight_bit ? (fed < -128 ? -128 : fed > 127 ? 127 : fed)
                                            : synthio_mix_down_sample(fed, 7151));
            // Without taps the effect acts as a plain echo of the full delay.
            out[i] = crossfade(tap_count ? wet : echo, x);
            // The increment sits behind the frame test, so both samples of a stereo frame use the
            // same position.
            if (channels.frame_ends(i) && ++pos >= len) {
                pos = 0;
            }
        }
    }

    static void reset(obj_t *self) {
        // Clears the whole allocation, including the part beyond the length in use.
        for (uint32_t i = 0; i < self->max_delay_buffer_len / 2; i++) {
            self->delay_buffer[i] = 0;
        }
    }
};

bool is_int(ql_obj_t value) {
    return ql_obj_is_small_int(value) || ql_obj_is_type(value, &ql_type_int);
}

bool is_iterable(ql_obj_t value) {
    const ql_obj_type_t *type = ql_obj_get_type(value);
    if ((type->flags & QL_TYPE_FLAG_ITER_NEXT) || QL_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return true;
    }
    // Objects without an iterator still count when they offer item access; a null first entry
    // means the lookup found nothing.
    ql_obj_t dest[2];
    ql_load_method_maybe(value, QL_QSTR___getitem__, dest);
    return dest[0] != QL_OBJ_NULL;
}

// A position or level: an int must be 0 or 1, anything else a number from
// 0 to 1.
float tap_value(ql_obj_t value, qstr name) {
    // Integers take their own path, so 2 is rejected by the integer range check before any
    // conversion to float.
    if (is_int(value)) {
        return (float)ql_arg_validate_int_range(ql_obj_get_int(value), 0, 1, name);
    }
    ql_float_t f = ql_obj_get_float(value);
    // Comparisons with NaN are false, so a plain range comparison could let it through; it is
    // rejected by name first.
    if (std::isnan(f)) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_in_range), name, 0, 1);
    }
    return ql_arg_validate_float_range(f, 0, 1, name);
}

} // namespace

const audiosample_p_t audiodelays_multi_tap_delay_proto = AUDIO_EFFECT_PROTO(multi_tap_effect);

void common_hal_audiodelays_multi_tap_delay_construct(audiodelays_multi_tap_delay_obj_t *self, uint32_t max_delay_ms,
                                                      const audio_effect_format_t &format) {
    audio_effect_construct(&self->base, &self->frame, format);
    self->sample_ms = 1000.0f / (ql_float_t)format.sample_rate;
    ql_float_t samples = (ql_float_t)format.sample_rate / 1000.0f * (ql_float_t)max_delay_ms;
    // The size covers the longest delay for all channels; set_delay_ms later picks how much of it
    // is used.
    self->max_delay_buffer_len = audio_effect_line_bytes(&self->base, (double)floorf(samples) * format.channel_count * 2);
    self->delay_buffer = static_cast<int16_t *>(audio_effect_alloc(&self->base, self->max_delay_buffer_len));
    self->delay_buffer_pos = 0;
    self->delay_buffer_right_pos = 0;
    self->taps = nullptr;
}

void common_hal_audiodelays_multi_tap_delay_deinit(audiodelays_multi_tap_delay_obj_t *self) {
    audio_effect_deinit(&self->base, &self->frame);
    self->delay_buffer = nullptr;
    self->taps = nullptr;
}

void common_hal_audiodelays_multi_tap_delay_set_delay_ms(audiodelays_multi_tap_delay_obj_t *self,
                                                         ql_float_t delay_ms) {
    ql_float_t d = synthio_defined(delay_ms) < self->sample_ms ? self->sample_ms : delay_ms;
    self->delay_ms = d;
    ql_float_t samples = (ql_float_t)self->base.sample_rate / 1000.0f * d;
    // The huge value stands for a delay too long for the cast and is cut to the allocation below.
    // Otherwise 250 ms at 48000 Hz in stereo is 2 * 12000 * 2 = 48000 bytes.
    uint64_t len = samples >= 4294967040.0f ? UINT64_MAX / 8
                                            : (uint64_t)self->base.channel_count * (uint32_t)samples * 2;
    if (len < self->frame.buffer_len) {
        len = self->frame.buffer_len;
    }
    // Applied after the minimum, so the allocated size has the last word.
    if (len > self->max_delay_buffer_len) {
        len = self->max_delay_buffer_len;
    }
    // Whole frames of whole samples, so both regions have the same length.
    uint32_t frame_bytes = 2u * self->base.channel_count;
    // Rounds down: 48002 bytes in stereo become 48000.
    self->delay_buffer_len = (uint32_t)len / frame_bytes * frame_bytes;
    // A length of zero would make the modulo in process divide by zero.
    if (self->delay_buffer_len == 0) {
        self->delay_buffer_len = frame_bytes;  // the line holds at least one frame
    }
    // Clears what the shorter line no longer covers, so lengthening it later does not bring back
    // old sound.
    for (uint32_t i = self->delay_buffer_len / 2; i < self->max_delay_buffer_len / 2; i++) {
        self->delay_buffer[i] = 0;
    }
    // The offsets are in samples of the old length until this runs.
    compute_offsets(self, self->taps);
}

void common_hal_audiodelays_multi_tap_delay_set_taps(audiodelays_multi_tap_delay_obj_t *self, ql_obj_t taps_in) {
    if (taps_in == ql_const_none) {
        self->taps = nullptr;
        return;
    }
    // Checked ahead of the conversion so that the error names the taps argument.
    if (!is_iterable(taps_in)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_taps, QL_QSTR_iterable,
                                (qstr)ql_obj_get_type(taps_in)->name);
    }
    // Copying into a tuple fixes the number of items and lets a one-shot iterator be read; the
    // loop below then walks a stable copy.
    ql_obj_t tuple = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_tuple), taps_in);
    // The iteration ran the program's code, which may have deinitialised
    // the effect and released its line.
    audiosample_check_for_deinit(&self->base);
    size_t len = 0;
    ql_obj_t *items = nullptr;
    ql_obj_tuple_get(tuple, &len, &items);
    // An empty collection is an error; None is the way to remove the taps.
    ql_arg_validate_length_min(len, 1, QL_QSTR_items);
    // The new block is complete before it replaces the old one.
    auto taps = static_cast<audiodelays_taps_t *>(
        m_malloc_helper(sizeof(audiodelays_taps_t) + m_checked_size(len, 3 * sizeof(float)), M_MALLOC_FLAG_RAISE));
    taps->len = (uint32_t)len;
    // The items again, from the tuple: holding it here keeps it alive
    // across the allocation.
    ql_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < len; i++) {
        ql_obj_t item = items[i];
        // A bare number is a position at full level; a pair such as (0.5, 0.25) sets both.
        float level = 1.0f;
        float position;
        if (is_int(item) || ql_obj_is_float(item)) {
            position = tap_value(item, QL_QSTR_position);
        } else if (ql_obj_is_type(item, &ql_type_tuple)) {
            size_t pair_len = 0;
            ql_obj_t *pair = nullptr;
            ql_obj_tuple_get(item, &pair_len, &pair);
            // A tuple inside the taps must be exactly a position and a level.
            ql_arg_validate_length(pair_len, 2, QL_QSTR_items);
            position = tap_value(pair[0], QL_QSTR_position);
            level = tap_value(pair[1], QL_QSTR_level);
        } else {
            ql_raise_TypeError_varg(QL_MSG(arg_in_must_be_of_type_or), QL_QSTR_object, QL_QSTR_taps, QL_QSTR_iterable,
                                    QL_QSTR_float, (qstr)ql_obj_get_type(item)->name);
        }
        tap_positions(taps)[i] = position;
        tap_levels(taps)[i] = level;
    }
    // Done before the block is stored, so process does not meet a set with unfilled offsets. An
    // error raised in the loop above leaves the previous taps in use.
    compute_offsets(self, taps);
    self->taps = taps;
}

ql_obj_t common_hal_audiodelays_multi_tap_delay_get_taps(audiodelays_multi_tap_delay_obj_t *self) {
    audiodelays_taps_t *taps = self->taps;
    if (taps == nullptr) {
        return ql_const_none;
    }
    // Created with its final length and filled in place through the items pointer.
    ql_obj_t result = ql_obj_new_tuple(taps->len, nullptr);
    size_t len = 0;
    ql_obj_t *items = nullptr;
    ql_obj_tuple_get(result, &len, &items);
    for (uint32_t i = 0; i < taps->len; i++) {
        // Bare numbers come back as pairs too: a tap given as 0.5 is returned as (0.5, 1.0).
        ql_obj_t pair[2] = {ql_obj_new_float(tap_positions(taps)[i]), ql_obj_new_float(tap_levels(taps)[i])};
        items[i] = ql_obj_new_tuple(2, pair);
    }
    return result;
}
