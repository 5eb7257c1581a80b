// The frame every audio effect (audiofilters, audiodelays, audiofreeverb)
// is built on: an audio source that wraps another source.  Each pull of the
// effect pulls its source chunk by chunk (at most 256 frames, each chunk
// within one source buffer), evaluates the effect's parameters once per
// chunk after advancing the global block tick, and processes the chunk
// sample by sample into one of two output buffers.
//
// An effect record begins with `audiosample_base_t` (named `base`) and holds
// an `audio_effect_frame_t` named `frame`.  Its class is a hooks structure E
// that the pull loop (`audio_effect_get_buffer<E>`) is instantiated with:
//   using obj_t;                       the record
//   struct params;                     what the chunk reads from its slots
//   static constexpr audio_effect_idle idle;
//   static params read_params(obj_t *, bool have_source);
//   static bool bypass(obj_t *, const params &);     chunk copied unchanged
//   static void process(obj_t *, const params &, const int32_t *in, int32_t *out, uint32_t n,
//                       const audio_effect_channels &, bool have_source);
//   static void reset(obj_t *);        clears the class's own state
// and optionally begin_call / end_call (obj_t *, const audio_effect_channels &)
// around each pull.
//
// Samples reach `process` signed, at the stream's own scale (an 8-bit
// stream stays within -128..127); `process` answers the output values,
// which are stored as 16-bit words (truncated) or clamped bytes.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-module/audiocore/__init__.h"
#include "shared-module/synthio/block.h"
#include "shared-module/synthio/synth.h"

constexpr uint32_t kEffectChunkFrames = 256;

struct audio_effect_frame_t {
    ql_ptr<uint8_t> buffer[2];  // the output buffers, never scanned
    uint32_t buffer_len;        // bytes of each
    uint8_t last_buf_idx;       // the buffer handed out last
    bool loop;
    bool more_data;  // the source's last answer was GET_BUFFER_MORE_DATA
    // The unread part of the source's current buffer, in samples.
    ql_ptr<uint8_t> sample_remaining_buffer;
    uint32_t sample_buffer_length;
    ql_obj_t sample;  // the attached source, null when idle
};

struct audio_effect_format_t {
    uint32_t buffer_size;
    uint32_t sample_rate;
    uint8_t bits_per_sample;
    bool samples_signed;
    uint8_t channel_count;
};

// What an effect does while nothing is attached.
enum class audio_effect_idle : uint8_t {
    silence_once,        // the rest of the buffer silent, after one tick and one parameter read
    silence_chunked,     // silence chunk by chunk
    zero_input_chunked,  // processed chunk by chunk with input 0: the tail keeps sounding
    zero_input_once,     // processed with input 0 in one pass
};

// Which channel a sample of the chunk belongs to: the one the consumer asks
// for, else its index modulo the channel count (counting from the chunk's
// start).
struct audio_effect_channels {
    bool single;
    uint8_t channel;
    uint8_t count;
    uint8_t of(uint32_t i) const { return single ? channel : (uint8_t)(i % count); }
    // The sample after which the frame's shared positions advance.
    bool frame_ends(uint32_t i) const { return single || count == 1 || i % count == 1; }
};

// Sets the header and allocates both output buffers, zeroed (MemoryError
// naming the size when they cannot be had, the object deinitialised first).
void audio_effect_construct(audiosample_base_t *base, audio_effect_frame_t *frame, const audio_effect_format_t &format);
// A zeroed block the collector does not scan; MemoryError naming its size,
// with the object deinitialised first, when it cannot be had.
void *audio_effect_alloc(audiosample_base_t *base, size_t bytes);
// A size worked out in floating point from a rate and a delay, as a byte
// count: MemoryError naming the size, with the object deinitialised first,
// when it does not fit in 32 bits (so it never wraps to a short line).
uint32_t audio_effect_line_bytes(audiosample_base_t *base, double bytes);
void audio_effect_deinit(audiosample_base_t *base, audio_effect_frame_t *frame);
// Attaches a source of the effect's format, rewound, with its first buffer
// taken; ValueError naming the first field that differs otherwise.
void audio_effect_play(audiosample_base_t *base, audio_effect_frame_t *frame, ql_obj_t sample, bool loop);
void audio_effect_stop(audio_effect_frame_t *frame);
// Takes the source's next buffer when the current one is used up: rewinds
// a looping source at its end, drops one that ended or failed.  False when
// code the source ran deinitialised the effect: its pull ends there.
bool audio_effect_refill(audiosample_base_t *base, audio_effect_frame_t *frame);

inline int32_t audio_effect_read_sample(const uint8_t *data, uint32_t index, uint8_t bits, bool samples_signed) {
    if (bits == 16) {
        uint16_t word = (uint16_t)(data[2 * index] | data[2 * index + 1] << 8);
        return samples_signed ? (int16_t)word : (int32_t)word - 0x8000;
    }
    return samples_signed ? (int8_t)data[index] : (int32_t)data[index] - 128;
}

inline void audio_effect_write_sample(uint8_t *data, uint32_t index, int32_t value, uint8_t bits, bool samples_signed) {
    if (bits == 16) {
        uint16_t word = (uint16_t)value;
        if (!samples_signed) {
            word ^= 0x8000;
        }
        data[2 * index] = (uint8_t)word;
        data[2 * index + 1] = (uint8_t)(word >> 8);
        return;
    }
    int32_t clamped = value < -128 ? -128 : value > 127 ? 127 : value;
    data[index] = (uint8_t)(samples_signed ? clamped : clamped + 128);
}

// The crossfade mix: mix 0 the dry signal, 0.5 both in full, 1 the wet one.
struct audio_effect_crossfade {
    ql_float_t wet_gain, dry_gain;
    explicit audio_effect_crossfade(ql_float_t mix) {
        wet_gain = 2.0f * mix < 1.0f ? 2.0f * mix : 1.0f;
        dry_gain = 2.0f - 2.0f * mix < 1.0f ? 2.0f - 2.0f * mix : 1.0f;
    }
    int32_t operator()(int32_t wet, int32_t dry) const {
        return synthio_mix_down_sample((int32_t)((ql_float_t)wet * wet_gain + (ql_float_t)dry * dry_gain), 7151);
    }
};

// The mix-down scale for a sum of n full-scale signals (7151 for two).
int32_t audio_effect_mix_down_scale(uint64_t n);

template <class E>
void audio_effect_reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto self = ql_obj_to_ptr<typename E::obj_t>(self_in);
    for (auto &buffer : self->frame.buffer) {
        for (uint32_t i = 0; i < self->frame.buffer_len; i++) {
            buffer[i] = 0;
        }
    }
    E::reset(self);
}

template <class E>
audioio_get_buffer_result_t audio_effect_get_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                    uint8_t **buffer, uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<typename E::obj_t>(self_in);
    audiosample_base_t *base = &self->base;
    audio_effect_frame_t *frame = &self->frame;
    const uint8_t bits = base->bits_per_sample;
    const bool samples_signed = base->samples_signed;
    const uint32_t sample_bytes = bits / 8;
    const audio_effect_channels channels = {single_channel_output, channel, base->channel_count};
    const uint32_t chunk_limit = kEffectChunkFrames * channels.count;
    if constexpr (requires { E::begin_call(self, channels); }) {
        E::begin_call(self, channels);
    }
    frame->last_buf_idx ^= 1;
    uint8_t *out = frame->buffer[frame->last_buf_idx];
    uint32_t remaining = frame->buffer_len / sample_bytes;
    uint32_t at = 0;
    int32_t in[2 * kEffectChunkFrames];
    int32_t processed[2 * kEffectChunkFrames];
    while (remaining > 0) {
        if (!audio_effect_refill(base, frame)) {
            *buffer = nullptr;
            *buffer_length = 0;
            return GET_BUFFER_ERROR;
        }
        const bool have_source = frame->sample != QL_OBJ_NULL;
        uint32_t n = remaining < chunk_limit ? remaining : chunk_limit;
        if (have_source) {
            if (frame->sample_buffer_length < n) {
                n = frame->sample_buffer_length;
            }
            if (n == 0) {
                continue;
            }
        } else if (E::idle == audio_effect_idle::silence_once || E::idle == audio_effect_idle::zero_input_once) {
            n = remaining;
        }
        uint32_t frames = n / channels.count;
        shared_bindings_synthio_lfo_tick(base->sample_rate, (uint16_t)(frames > 0xFFFF ? 0xFFFF : frames));
        const typename E::params params = E::read_params(self, have_source);
        if (have_source) {
            const uint8_t *source = frame->sample_remaining_buffer;
            if (E::bypass(self, params)) {
                for (uint32_t i = 0; i < n * sample_bytes; i++) {
                    out[at * sample_bytes + i] = source[i];
                }
            } else {
                for (uint32_t i = 0; i < n; i++) {
                    in[i] = audio_effect_read_sample(source, i, bits, samples_signed);
                }
                E::process(self, params, in, processed, n, channels, true);
                for (uint32_t i = 0; i < n; i++) {
                    audio_effect_write_sample(out, at + i, processed[i], bits, samples_signed);
                }
            }
            frame->sample_remaining_buffer = frame->sample_remaining_buffer + n * sample_bytes;
            frame->sample_buffer_length -= n;
        } else if (E::idle == audio_effect_idle::silence_once || E::idle == audio_effect_idle::silence_chunked) {
            for (uint32_t i = 0; i < n; i++) {
                audio_effect_write_sample(out, at + i, 0, bits, samples_signed);
            }
        } else {
            // Pieces of whole chunks, so a sample's channel stays its index
            // modulo the channel count.
            for (uint32_t done = 0; done < n;) {
                uint32_t piece = n - done < chunk_limit ? n - done : chunk_limit;
                for (uint32_t i = 0; i < piece; i++) {
                    in[i] = 0;
                }
                E::process(self, params, in, processed, piece, channels, false);
                for (uint32_t i = 0; i < piece; i++) {
                    audio_effect_write_sample(out, at + done + i, processed[i], bits, samples_signed);
                }
                done += piece;
            }
        }
        at += n;
        remaining -= n;
    }
    if constexpr (requires { E::end_call(self, channels); }) {
        E::end_call(self, channels);
    }
    *buffer = out;
    *buffer_length = frame->buffer_len;
    return GET_BUFFER_MORE_DATA;
}

// The effect's one input, for the walk that keeps sources from feeding
// themselves.
template <class E>
bool audio_effect_input(ql_obj_t self_in, uint32_t index, ql_obj_t *input) {
    *input = ql_obj_to_ptr<typename E::obj_t>(self_in)->frame.sample;
    return index == 0;
}

// The protocol record of an effect class E:
//     const audiosample_p_t x_proto = AUDIO_EFFECT_PROTO(E);
#define AUDIO_EFFECT_PROTO(E)                                                                    \
    {QL_QSTR_protocol_audiosample, audio_effect_reset_buffer<E>, audio_effect_get_buffer<E>,     \
     audio_effect_input<E>, true}
