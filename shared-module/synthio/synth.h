// The synthesis engine shared by Synthesizer and MidiTrack: up to 12 voices,
// each a MIDI note number or a Note, rendered into 16-bit chunks of at most
// 256 frames and mixed down by a soft limiter.
#pragma once
#include "shared-module/audiocore/__init__.h"
#include "shared-module/synthio/envelope.h"

constexpr int kSynthioMaxChannels = 12;
constexpr uint16_t kSynthioMaxDur = 256;

struct synthio_midi_span_t {
    uint16_t dur;                         // frames to render before the owner acts again
    ql_obj_t note_obj[kSynthioMaxChannels];  // None, a small-int note number or a Note
};

struct synthio_synth_t {
    audiosample_base_t base;
    ql_ptr<int16_t> buffers[2];  // rendered into alternately
    uint16_t buffer_length;      // bytes of each buffer
    uint16_t last_buffer_length;
    uint8_t other_channel;  // the channel a request may take from the last chunk; 255 none
    uint8_t buffer_index;
    uint8_t other_buffer_index;
    synthio_envelope_definition_t global_envelope_definition;
    ql_obj_t waveform_obj;  // the default waveform, None for the square wave
    ql_obj_t envelope_obj;
    synthio_midi_span_t span;
    uint32_t accum[kSynthioMaxChannels];       // 16.16 table positions
    uint32_t ring_accum[kSynthioMaxChannels];
    synthio_envelope_state_t envelope_state[kSynthioMaxChannels];
    int16_t active_loudness[kSynthioMaxChannels][2];
};

// Checks the waveform, the channel count (1 or 2) and the envelope, then
// allocates the two buffers and frees every channel.
void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, int channel_count, ql_obj_t waveform_obj,
                        ql_obj_t envelope_obj);
void synthio_synth_deinit(synthio_synth_t *synth);
bool synthio_synth_deinited(synthio_synth_t *synth);
void synthio_synth_envelope_set(synthio_synth_t *synth, ql_obj_t envelope_obj);
ql_obj_t synthio_synth_envelope_get(synthio_synth_t *synth);
void synthio_synth_reset_buffer(synthio_synth_t *synth, bool single_channel_output, uint8_t channel);
void synthio_synth_synthesize(synthio_synth_t *synth, uint8_t **buffer, uint32_t *buffer_length, uint8_t channel);
// Press (old None), release (new None) or replace a note; false when a press
// finds no channel.
bool synthio_span_change_note(synthio_synth_t *synth, ql_obj_t old_note, ql_obj_t new_note);
int find_channel_with_note(synthio_synth_t *synth, ql_obj_t note);

uint32_t synthio_pitch_bend(uint32_t frequency_scaled, int32_t bend);
int32_t synthio_frequency_convert_float_to_scaled(ql_float_t hertz);
ql_float_t common_hal_synthio_voct_to_hz_float(ql_float_t v);
ql_float_t common_hal_synthio_midi_to_hz_float(ql_float_t n);

// The soft limiter above +-28000, slope scale/65536 beyond the knee.
inline int32_t synthio_mix_down_sample(int32_t sample, int32_t scale) {
    if (sample > 28000) {
        return 28000 + (((sample - 28000) * scale) >> 16);
    }
    if (sample < -28000) {
        return -28000 + (((sample + 28000) * scale) >> 16);
    }
    return sample;
}

// n / 2^shift truncated towards zero, clamped to 16 bits.
inline int32_t synthio_sat16(int32_t n, int shift) {
    int32_t q = n / (1 << shift);
    return q < -32768 ? -32768 : q > 32767 ? 32767 : q;
}
