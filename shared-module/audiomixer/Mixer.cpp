// The mixer: each pull mixes one output buffer from every playing voice.
//
// Samples are handled as signed 16-bit values (an 8-bit sample in the upper
// byte), scaled by the voice's Q15 multipliers and added with saturation.
// A level change takes effect at the voice's next zero crossing or silent
// sample within the chunk, so that it does not click.  Voices are mixed
// sample by sample, so a chunk of any length, and a one-channel source
// feeding both channels of a two-channel mixer, use every sample once.
#include "shared-module/audiomixer/Mixer.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

namespace {

constexpr uint32_t kMaxChunkFrames = 256;

struct mix_format {
    uint8_t out_bytes;       // bytes per output sample
    uint8_t channels;        // the mixer's
    uint8_t source_channels;
    bool samples_signed;
};

// A source sample as a signed 16-bit value.
inline int32_t source_sample(const uint8_t *at, const mix_format &f) {
    if (f.out_bytes == 1) {
        uint8_t b = f.samples_signed ? at[0] : (uint8_t)(at[0] ^ 0x80);
        return (int32_t)(int8_t)b * 256;
    }
    uint16_t v = (uint16_t)(at[0] | at[1] << 8);
    if (!f.samples_signed) {
        v ^= 0x8000;
    }
    return (int16_t)v;
}

inline int32_t clamp16(int32_t v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// The sign bits of a pair of 16-bit halves, as one word.
inline uint32_t pair_word(int32_t lo, int32_t hi) {
    return (uint32_t)(uint16_t)lo | (uint32_t)(uint16_t)hi << 16;
}

struct levels {
    int32_t lo, hi;
};

// The level change rule: pending multipliers replace the working ones at a
// source word with a silent half, or at a sign change in either half since
// the word remembered last.
inline void assignmul(uint32_t word, uint32_t *last_word, levels *working, const levels &pending) {
    if (working->lo == pending.lo && working->hi == pending.hi) {
        return;
    }
    if (word <= 0xFFFF || (word & 0xFFFF) == 0 ||
        (*last_word != 0 && ((word ^ *last_word) & 0x80008000u) != 0)) {
        *working = pending;
        return;
    }
    *last_word = word;
}

levels target_levels(audiomixer_mixervoice_obj_t *voice, uint8_t channels) {
    int32_t level = (int32_t)(synthio_block_slot_get_limited(&voice->level, 0.0f, 1.0f) * 32768.0f);
    if (channels == 1) {
        return {level, level};
    }
    int32_t panning = synthio_block_slot_get_scaled(&voice->panning, -0.99996948f, 0.99996948f);
    if (panning >= 0) {
        return {level * (32768 - panning) >> 15, level};
    }
    return {level, level * (32768 + panning) >> 15};
}

// Writes (first voice) or adds one scaled sample at output index `k`.
inline void put_sample(uint8_t *out, uint32_t k, int32_t value, bool first, uint8_t out_bytes) {
    if (out_bytes == 2) {
        int16_t *o = reinterpret_cast<int16_t *>(out) + k;
        *o = (int16_t)(first ? value : clamp16(*o + value));
    } else {
        int8_t *o = reinterpret_cast<int8_t *>(out) + k;
        int32_t sum = first ? value : clamp16((int32_t)*o * 256 + value);
        *o = (int8_t)(sum >> 8);
    }
}

// Takes the voice's next buffer; false when the voice has become idle, or
// when code the pull ran deinitialised the mixer or stopped or replayed
// the voice (the voice then keeps what that code left).
bool next_buffer(audiomixer_mixer_obj_t *mixer, audiomixer_mixervoice_obj_t *voice, uint32_t sample_bytes) {
    const ql_obj_t sample = voice->sample;
    bool rewound = false;
    if (!voice->more_data) {
        if (!voice->loop) {
            common_hal_audiomixer_mixervoice_go_idle(voice);
            return false;
        }
        bool reset = audiosample_reset_buffer(sample, false, 0);
        if (!audiosample_pull_kept(&mixer->base, &voice->sample, sample)) {
            return false;
        }
        if (!reset) {
            common_hal_audiomixer_mixervoice_go_idle(voice);
            return false;
        }
        rewound = true;
    }
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t result = audiosample_get_buffer(sample, false, 0, &buffer, &length);
    if (!audiosample_pull_kept(&mixer->base, &voice->sample, sample)) {
        return false;
    }
    length -= length % sample_bytes;
    // An error, or a rewound source with nothing to give, leaves the voice
    // idle (a looping empty source would never fill the buffer).  A source
    // that raised has had its error reported; the other voices play on.
    if (result == GET_BUFFER_ERROR || (rewound && length == 0 && result == GET_BUFFER_DONE)) {
        common_hal_audiomixer_mixervoice_go_idle(voice);
        return false;
    }
    voice->remaining_buffer = buffer;
    voice->buffer_length = length;
    voice->more_data = result == GET_BUFFER_MORE_DATA;
    return true;
}

// Mixes the voice into the output samples [start, end) of `out`; answers
// the sample index at which it stopped (end, or earlier when it went idle).
uint32_t mix_voice(audiomixer_mixer_obj_t *mixer, audiomixer_mixervoice_obj_t *voice, uint8_t *out, uint32_t start,
                   uint32_t end, bool first) {
    const audiosample_base_t *source = audiosample_base(voice->sample);
    mix_format f = {(uint8_t)(mixer->base.bits_per_sample / 8), mixer->base.channel_count, source->channel_count,
                    mixer->base.samples_signed != 0};
    uint32_t sample_bytes = f.out_bytes;
    uint32_t dup = f.channels == 2 && f.source_channels == 1 ? 2 : 1;
    uint32_t samples_per_word = 4 / f.out_bytes;
    uint32_t k = start;
    while (k < end) {
        if (!audiosample_kept_buffer_readable(voice->sample)) {
            common_hal_audiomixer_mixervoice_go_idle(voice);
            break;
        }
        if (voice->buffer_length == 0 && !next_buffer(mixer, voice, sample_bytes)) {
            break;
        }
        uint32_t available = voice->buffer_length / sample_bytes * dup;
        uint32_t n = end - k;
        if (n > kMaxChunkFrames * f.channels * samples_per_word) {
            n = kMaxChunkFrames * f.channels * samples_per_word;
        }
        if (n > available) {
            n = available;
        }
        if (n == 0) {
            continue;
        }
        shared_bindings_synthio_lfo_tick(mixer->base.sample_rate, (uint16_t)(n / samples_per_word / f.channels));
        levels pending = target_levels(voice, f.channels);
        if (voice->snap_to_level) {
            voice->active_lo_level = pending.lo;
            voice->active_hi_level = pending.hi;
            voice->snap_to_level = false;
        }
        levels working = {voice->active_lo_level, voice->active_hi_level};
        uint32_t last_word = 0;
        const uint8_t *in = voice->remaining_buffer;
        uint32_t used = n / dup;
        for (uint32_t i = 0; i < used; i++) {
            int32_t s = source_sample(in + i * sample_bytes, f);
            if (i % 2 == 0) {
                int32_t next = i + 1 < used ? source_sample(in + (i + 1) * sample_bytes, f) : 0;
                assignmul(pair_word(s, next), &last_word, &working, pending);
            }
            for (uint32_t d = 0; d < dup; d++) {
                uint32_t at = k + i * dup + d;
                // Channel 0 of a frame takes the low multiplier, channel 1
                // the high one; a one-channel mixer has them equal.
                int32_t multiplier = (f.channels == 2 ? at % 2 : i % 2) == 0 ? working.lo : working.hi;
                put_sample(out, at, clamp16((s * multiplier) >> 15), first, f.out_bytes);
            }
        }
        k += n;
        voice->remaining_buffer = voice->remaining_buffer + used * sample_bytes;
        voice->buffer_length -= used * sample_bytes;
        voice->active_lo_level = pending.lo;
        voice->active_hi_level = pending.hi;
    }
    return k;
}

void mix_buffer(audiomixer_mixer_obj_t *self, uint32_t *buffer) {
    uint8_t *out = reinterpret_cast<uint8_t *>(buffer);
    uint32_t samples = self->len / (self->base.bits_per_sample / 8);
    bool voices_active = false;
    // Code a voice's pull ran may deinitialise the mixer: no voice is mixed
    // after that (the dispatcher turns the pull into an error).
    for (uint8_t v = 0; v < self->voice_count && !audiosample_deinited(&self->base); v++) {
        auto voice = ql_obj_to_ptr<audiomixer_mixervoice_obj_t>(self->voice[v]);
        if (voice->sample == QL_OBJ_NULL) {
            continue;
        }
        uint32_t stopped = mix_voice(self, voice, out, 0, samples, !voices_active);
        if (!voices_active) {
            memset(out + stopped * (self->base.bits_per_sample / 8), 0,
                   (samples - stopped) * (self->base.bits_per_sample / 8));
        }
        voices_active = true;
    }
    if (!voices_active) {
        memset(out, 0, self->len);
    }
    if (!self->base.samples_signed) {
        uint32_t flip = self->base.bits_per_sample == 16 ? 0x80008000u : 0x80808080u;
        for (uint32_t i = 0; i < self->len / 4; i++) {
            buffer[i] ^= flip;
        }
    }
}

void audiomixer_mixer_reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto self = ql_obj_to_ptr<audiomixer_mixer_obj_t>(self_in);
    for (uint8_t v = 0; v < self->voice_count; v++) {
        common_hal_audiomixer_mixervoice_reset_buffer(ql_obj_to_ptr<audiomixer_mixervoice_obj_t>(self->voice[v]));
    }
}

audioio_get_buffer_result_t audiomixer_mixer_get_buffer(ql_obj_t self_in, bool single_channel_output,
                                                        uint8_t channel, uint8_t **buffer, uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<audiomixer_mixer_obj_t>(self_in);
    if (!single_channel_output) {
        channel = 0;
    }
    uint32_t *channel_read_count = channel == 1 ? &self->right_read_count : &self->left_read_count;
    uint32_t *out;
    if (*channel_read_count == self->read_count) {
        out = self->use_first_buffer ? self->first_buffer : self->second_buffer;
        self->use_first_buffer = !self->use_first_buffer;
        mix_buffer(self, out);
        self->read_count++;
    } else {
        out = self->use_first_buffer ? self->second_buffer : self->first_buffer;
    }
    *buffer = reinterpret_cast<uint8_t *>(out);
    *buffer_length = self->len;
    (*channel_read_count)++;
    if (channel == 1) {
        *buffer += self->base.bits_per_sample / 8;
    }
    return GET_BUFFER_MORE_DATA;
}

bool audiomixer_mixer_input(ql_obj_t self_in, uint32_t index, ql_obj_t *input) {
    auto self = ql_obj_to_ptr<audiomixer_mixer_obj_t>(self_in);
    if (index >= self->voice_count) {
        return false;
    }
    *input = ql_obj_to_ptr<audiomixer_mixervoice_obj_t>(self->voice[index])->sample;
    return true;
}

} // namespace

const audiosample_p_t audiomixer_mixer_proto = {QL_QSTR_protocol_audiosample, audiomixer_mixer_reset_buffer,
                                                audiomixer_mixer_get_buffer, audiomixer_mixer_input, true};

void common_hal_audiomixer_mixer_construct(audiomixer_mixer_obj_t *self, uint8_t voice_count, uint32_t buffer_size,
                                           uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                           uint32_t sample_rate) {
    self->len = buffer_size / 8 * 4;
    self->first_buffer = static_cast<uint32_t *>(m_malloc_helper(self->len, 0));
    self->second_buffer = static_cast<uint32_t *>(m_malloc_helper(self->len, 0));
    if (self->first_buffer == nullptr || self->second_buffer == nullptr) {
        common_hal_audiomixer_mixer_deinit(self);
        m_malloc_fail(self->len);
    }
    self->use_first_buffer = true;
    self->voice_count = voice_count;
    self->base.bits_per_sample = bits_per_sample;
    self->base.samples_signed = samples_signed;
    self->base.channel_count = channel_count;
    self->base.sample_rate = sample_rate;
    self->base.max_buffer_length = buffer_size;
    self->base.single_buffer = false;
}

void common_hal_audiomixer_mixer_deinit(audiomixer_mixer_obj_t *self) {
    audiosample_mark_deinit(&self->base);
    self->first_buffer = nullptr;
    self->second_buffer = nullptr;
}

bool common_hal_audiomixer_mixer_get_playing(audiomixer_mixer_obj_t *self) {
    for (uint8_t v = 0; v < self->voice_count; v++) {
        if (common_hal_audiomixer_mixervoice_get_playing(ql_obj_to_ptr<audiomixer_mixervoice_obj_t>(self->voice[v]))) {
            return true;
        }
    }
    return false;
}
