// The synthesis engine: channel allocation, the per-chunk rendering of each
// voice (table lookup through a 16.16 accumulator, ring modulation, filter,
// loudness applied at zero crossings) and the mix-down.
#include "shared-module/synthio/synth.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/waveform.h"

namespace {

// Hertz of MIDI notes 120 to 131.
const uint16_t notes[12] = {8372, 8870, 9397, 9956, 10548, 11175, 11840, 12544, 13290, 14080, 14917, 15804};
// (2^(k/12) - 1) * 32768.
const uint16_t pitch_bend_table[13] = {0,     1948,  4013,  6200,  8517,  10972, 13573,
                                       16329, 19248, 22341, 25618, 29090, 32768};

// Twelve voices at 16383 each sum to 196596, which the limiter brings to 28000 + 1890 = 29890,
// still within 16 bits.
constexpr int32_t kMixDownScale = 735;

// The mix of one chunk.  Rendering runs on the audio thread, one chunk at a
// time and never re-entered, so one array serves every engine and keeps
// 2 KiB off the audio thread's stack.
int32_t mix[kSynthioMaxDur * 2];
int32_t voice[kSynthioMaxDur];
int32_t ring_voice[kSynthioMaxDur];

// Anything that is neither None nor a small int is taken to be a Note without a type check, so
// only these three kinds may be stored in a channel.
bool is_note_obj(ql_obj_t note) {
    return note != ql_const_none && !ql_obj_is_small_int(note);
}

// Looked up again at each step, not stored per channel; a Note's own envelope takes precedence
// over the synthesizer's.
const synthio_envelope_definition_t *definition_for(synthio_synth_t *synth, ql_obj_t note) {
    if (is_note_obj(note)) {
        auto n = ql_obj_to_ptr<synthio_note_obj_t>(note);
        if (n->envelope_obj != ql_const_none) {
            return &n->envelope_def;
        }
    }
    return &synth->global_envelope_definition;
}

// Loop bounds [s, e) of a table of len entries from two block inputs.
void loop_bounds(synthio_block_slot_t *start, synthio_block_slot_t *end, uint32_t len, uint32_t *s, uint32_t *e) {
    *s = (uint32_t)synthio_block_slot_get_limited(start, 0, (ql_float_t)(len - 1));
    *e = (uint32_t)synthio_block_slot_get_limited(end, (ql_float_t)(*s + 1), (ql_float_t)len);
    // A NaN passes the limits; it stands for the whole table.
    if (*s >= len) {
        *s = 0;
    }
    // Afterwards s < e <= len holds, so play_table has a nonzero span and stays inside the table.
    if (*e <= *s || *e > len) {
        *e = len;
    }
}

// Plays n samples of the table from *accum at `rate` into out (product with
// out when `ring`); false, with nothing changed, when the rate is above
// half the loop.
bool play_table(synthio_waveform_t w, uint32_t s, uint32_t e, uint64_t rate, uint32_t *accum, int32_t *out,
                uint16_t n) {
    uint32_t start = s << 16, end = e << 16, span = end - start;
    // Besides keeping the pitch under half the sample rate, this limit means a single subtraction
    // is enough to wrap the position below.
    if (rate > span / 2) {
        return false;
    }
    uint32_t pos = *accum;
    // The table or its loop may have become shorter since the last chunk, so the old position is
    // folded into the current loop.
    if (pos >= end) {
        pos = start + (pos - start) % span;
    }
    for (uint16_t i = 0; i < n; i++) {
        pos += (uint32_t)rate;
        if (pos >= end) {
            pos -= span;
        }
        out[i] = w.data[pos >> 16];
    }
    *accum = pos;
    return true;
}

// Delays a loudness change until the waveform is at or crosses zero, where a jump in gain is least
// audible. Samples 500, 200, -100 keep the old loudness for the first two and use the new one from
// -100 on. A *last of 0 means that no sign has been recorded yet in this chunk.
void assign_loudness(int16_t active[2], const int16_t pending[2], int32_t sample, int32_t *last) {
    if (active[0] == pending[0] && active[1] == pending[1]) {
        return;
    }
    if (sample == 0 || (*last != 0 && (sample < 0) != (*last < 0))) {
        active[0] = pending[0];
        active[1] = pending[1];
    } else {
        *last = sample;
    }
}

void restart_channel(synthio_synth_t *synth, int chan, ql_obj_t note) {
    synth->span.note_obj[chan] = note;
    synthio_envelope_state_t *st = &synth->envelope_state[chan];
    st->level = 0;
    st->substep = 0;
    st->state = SYNTHIO_ENVELOPE_STATE_ATTACK;
    // Takes the first attack step at once, because synthio_synth_synthesize frees a channel whose
    // level is 0 before rendering it.
    synthio_envelope_state_step(st, definition_for(synth, note), 256);
    synth->accum[chan] = 0;
}

// Renders channel `chan` into the mix; false when it made no sound.
void render_channel(synthio_synth_t *synth, int chan, uint16_t n, int channels) {
    ql_obj_t note = synth->span.note_obj[chan];
    uint32_t sample_rate = synth->base.sample_rate;
    int16_t pending[2] = {synth->envelope_state[chan].level, synth->envelope_state[chan].level};
    synthio_waveform_t fallback = {synthio_square_wave, 2};
    // Tables are read again for each chunk and fall back in turn: the Note's own, the
    // synthesizer's, then the square wave.
    synthio_waveform_t dflt = synthio_waveform_read(synth->waveform_obj, fallback);
    synthio_waveform_t w = dflt;
    uint32_t s = 0, e = w.len;
    uint64_t rate;
    synthio_note_obj_t *n_obj = nullptr;
    if (ql_obj_is_small_int(note)) {
        uint32_t k = (uint32_t)QL_OBJ_SMALL_INT_VALUE(note) & 0xff;
        // The table holds the octave from note 120, so the usual 16-bit fraction shift is reduced
        // by one for each octave below it. Note 69 uses 14080 with a shift of 11: over 2 entries
        // at 48000 Hz that is a rate of 1201, or 440 Hz.
        rate = ((((uint64_t)notes[k % 12] * w.len) << (k / 12 + 6)) + sample_rate / 2) / sample_rate;
    } else {
        n_obj = ql_obj_to_ptr<synthio_note_obj_t>(note);
        uint32_t f = synthio_note_step(n_obj, (int32_t)sample_rate, pending);
        // The loop inputs apply only to the Note's own waveform; the default table is played
        // whole.
        if (n_obj->waveform_obj != ql_const_none) {
            w = synthio_waveform_read(n_obj->waveform_obj, dflt);
            loop_bounds(&n_obj->waveform_loop_start, &n_obj->waveform_loop_end, w.len, &s, &e);
        }
        // The loop counts as one period, so its length doesn't alter the pitch: 100 entries at 440
        // Hz and 48000 frames per second advance 0.917 entries per frame, 60075 in 16.16.
        rate = ((uint64_t)(e - s) * f + sample_rate / 2) / sample_rate;
    }
    // Too high a pitch leaves the voice out of this chunk, but the channel stays taken and its
    // envelope still advances.
    if (!play_table(w, s, e, rate, &synth->accum[chan], voice, n)) {
        return;
    }
    if (n_obj) {
        if (n_obj->ring_frequency_scaled != 0 && n_obj->ring_waveform_obj != ql_const_none) {
            synthio_waveform_t rw = synthio_waveform_read(n_obj->ring_waveform_obj, dflt);
            uint32_t rs, re;
            loop_bounds(&n_obj->ring_waveform_loop_start, &n_obj->ring_waveform_loop_end, rw.len, &rs, &re);
            uint64_t ring_rate =
                ((uint64_t)(re - rs) * (uint32_t)n_obj->ring_frequency_bent + sample_rate / 2) / sample_rate;
            // If the ring rate is too high, the voice goes on unmodulated.
            if (play_table(rw, rs, re, ring_rate, &synth->ring_accum[chan], ring_voice, n)) {
                for (uint16_t i = 0; i < n; i++) {
                    // Two samples of -32768 give 32768, one more than 16 bits hold, hence the
                    // clamp on the positive side only.
                    int32_t v = ring_voice[i] * voice[i] / 32768;
                    voice[i] = v > 32767 ? 32767 : v;
                }
            }
        }
        if (n_obj->filter_obj != ql_const_none) {
            auto filter = ql_obj_to_ptr<synthio_biquad_t>(n_obj->filter_obj);
            common_hal_synthio_biquad_tick(filter);
            synthio_biquad_filter_samples(filter, &n_obj->filter_state, voice, n);
        }
    }
    int16_t *active = synth->active_loudness[chan];
    int32_t last = 0;
    for (uint16_t i = 0; i < n; i++) {
        assign_loudness(active, pending, voice[i], &last);
        if (channels == 1) {
            // Dividing by 65536 rather than 32768 leaves a full-scale voice at half range, 16383,
            // as headroom for the sum.
            mix[i] += synthio_sat16(voice[i] * active[0], 16);
        } else {
            mix[2 * i] += synthio_sat16(voice[i] * active[0], 16);
            mix[2 * i + 1] += synthio_sat16(voice[i] * active[1], 16);
        }
    }
    // A chunk without a zero crossing takes the new loudness here, so a change waits for at most
    // one chunk.
    active[0] = pending[0];
    active[1] = pending[1];
}

} // namespace

void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, int channel_count, ql_obj_t waveform_obj,
                        ql_obj_t envelope_obj) {
    synthio_synth_parse_waveform(waveform_obj, QL_QSTR_waveform);
    ql_arg_validate_int_range(channel_count, 1, 2, QL_QSTR_channel_count);
    // Bytes for 256 frames of 16-bit samples: 512 for mono, 1024 for stereo.
    synth->buffer_length = (uint16_t)(512 * channel_count);
    synth->buffers[0] = static_cast<int16_t *>(m_malloc_without_collect(synth->buffer_length));
    synth->buffers[1] = static_cast<int16_t *>(m_malloc_without_collect(synth->buffer_length));
    synth->base.channel_count = (uint8_t)channel_count;
    synth->base.single_buffer = false;
    synth->base.bits_per_sample = 16;
    synth->base.samples_signed = true;
    synth->base.sample_rate = sample_rate;
    synth->base.max_buffer_length = synth->buffer_length;
    synth->other_channel = 255;
    synth->waveform_obj = waveform_obj;
    synth->envelope_obj = ql_const_none;
    // Must follow the sample rate assignment above, since the envelope's times are converted with
    // it.
    synthio_synth_envelope_set(synth, envelope_obj);
    for (int i = 0; i < kSynthioMaxChannels; i++) {
        synth->span.note_obj[i] = ql_const_none;
    }
}

void synthio_synth_deinit(synthio_synth_t *synth) {
    synth->buffers[0] = nullptr;
    synth->buffers[1] = nullptr;
    audiosample_mark_deinit(&synth->base);
}

bool synthio_synth_deinited(synthio_synth_t *synth) {
    return audiosample_deinited(&synth->base);
}

void synthio_synth_envelope_set(synthio_synth_t *synth, ql_obj_t envelope_obj) {
    // Converted first: this raises for a wrong type, and the stored object then stays as it was.
    synthio_envelope_definition_set(&synth->global_envelope_definition, envelope_obj, synth->base.sample_rate);
    synth->envelope_obj = envelope_obj;
}

ql_obj_t synthio_synth_envelope_get(synthio_synth_t *synth) {
    return synth->envelope_obj;
}

// Makes the next request render a new chunk; notes and envelopes are untouched. When channels are
// read separately, only channel 0's call counts, so channel 1's can't discard a chunk already
// rendered for it.
void synthio_synth_reset_buffer(synthio_synth_t *synth, bool single_channel_output, uint8_t channel) {
    if (single_channel_output && channel == 1) {
        return;
    }
    synth->other_channel = 255;
}

// Matches by object identity. Searching for None finds a free channel or, failing that, the
// quietest one in release, the lowest index winning a tie; held notes are never taken.
int find_channel_with_note(synthio_synth_t *synth, ql_obj_t note) {
    for (int i = 0; i < kSynthioMaxChannels; i++) {
        if (synth->span.note_obj[i] == note) {
            return i;
        }
    }
    if (note != ql_const_none) {
        return -1;
    }
    int quietest = -1;
    int32_t lowest = 32768;
    for (int i = 0; i < kSynthioMaxChannels; i++) {
        const synthio_envelope_state_t &st = synth->envelope_state[i];
        if (st.state == SYNTHIO_ENVELOPE_STATE_RELEASE && st.level < lowest) {
            lowest = st.level;
            quietest = i;
        }
    }
    return quietest;
}

bool synthio_span_change_note(synthio_synth_t *synth, ql_obj_t old_note, ql_obj_t new_note) {
    if (new_note != ql_const_none) {
        int chan = find_channel_with_note(synth, new_note);
        if (chan >= 0) {
            // A note that still sounds attacks again from its present level and table position,
            // which avoids a jump to silence.
            if (synth->envelope_state[chan].level != 0) {
                synth->envelope_state[chan].state = SYNTHIO_ENVELOPE_STATE_ATTACK;
            } else {
                restart_channel(synth, chan, new_note);
            }
            return true;
        }
    }
    int chan = find_channel_with_note(synth, old_note);
    if (chan < 0) {
        return false;
    }
    if (new_note == ql_const_none) {
        // Only the state changes; the channel keeps its note until the level has fallen to 0.
        synth->envelope_state[chan].state = SYNTHIO_ENVELOPE_STATE_RELEASE;
    } else {
        restart_channel(synth, chan, new_note);
    }
    return true;
}

void synthio_synth_synthesize(synthio_synth_t *synth, uint8_t **buffer, uint32_t *buffer_length, uint8_t channel) {
    // The second channel of a pair gets the chunk already rendered for the first, offset by one
    // interleaved sample, without advancing time again.
    if (channel == synth->other_channel) {
        *buffer_length = synth->last_buffer_length;
        *buffer = reinterpret_cast<uint8_t *>(synth->buffers[synth->other_buffer_index] + channel);
        return;
    }
    // Must come before rendering, so that blocks read by the voices compute a new value for this
    // chunk.
    shared_bindings_synthio_lfo_tick(synth->base.sample_rate, kSynthioMaxDur);
    synth->buffer_index = (uint8_t)(1 - synth->buffer_index);
    synth->other_channel = (uint8_t)(1 - channel);
    synth->other_buffer_index = synth->buffer_index;

    // A long span is rendered in pieces: a dur of 600 gives chunks of 256, 256 and 88 frames.
    uint16_t n = synth->span.dur < kSynthioMaxDur ? synth->span.dur : kSynthioMaxDur;
    synth->span.dur = (uint16_t)(synth->span.dur - n);
    int channels = synth->base.channel_count;
    for (int i = 0; i < n * channels; i++) {
        mix[i] = 0;
    }
    for (int chan = 0; chan < kSynthioMaxChannels; chan++) {
        if (synth->span.note_obj[chan] == ql_const_none) {
            continue;
        }
        // Level 0 frees the channel in any state, so a note that decays to a sustain level of 0
        // ends without a release.
        if (synth->envelope_state[chan].level == 0) {
            synth->span.note_obj[chan] = ql_const_none;
            continue;
        }
        render_channel(synth, chan, n, channels);
    }
    int16_t *out = synth->buffers[synth->buffer_index];
    for (int i = 0; i < n * channels; i++) {
        out[i] = (int16_t)synthio_mix_down_sample(mix[i], kMixDownScale);
    }
    // Envelopes advance after rendering, so each chunk is played at the level reached before it
    // began.
    for (int chan = 0; chan < kSynthioMaxChannels; chan++) {
        ql_obj_t note = synth->span.note_obj[chan];
        if (note != ql_const_none) {
            synthio_envelope_state_step(&synth->envelope_state[chan], definition_for(synth, note), n);
        }
    }
    synth->last_buffer_length = (uint16_t)(n * channels * 2);
    *buffer_length = synth->last_buffer_length;
    *buffer = reinterpret_cast<uint8_t *>(out);
}

// Scales a frequency by 2^(bend / 32768). The low 15 bits choose a semitone and interpolate
// towards the next; the rest shifts by octaves. A bend of 16384 gives k = 6, m = 13572 and a
// factor of 46340 / 32768, about 1.414.
uint32_t synthio_pitch_bend(uint32_t frequency_scaled, int32_t bend) {
    uint32_t x = (uint32_t)(bend & 0x7fff) * 24;
    uint32_t k = x >> 16, u = x & 0xffff;
    uint32_t m = ((65535 - u) * pitch_bend_table[k] + u * pitch_bend_table[k + 1]) >> 16;
    uint32_t factor = m + 32768;
    // The shift rounds down, so -8192 becomes octave -1 plus a fraction of 0.75, and the table
    // index is never negative.
    int32_t octave = bend >> 15;
    return (uint32_t)(((uint64_t)frequency_scaled * factor) >> (15 - octave));
}

int32_t synthio_frequency_convert_float_to_scaled(ql_float_t hertz) {
    // 16.16 hertz: 440 becomes 28835840. The input must stay below 32768 for the result to fit.
    return (int32_t)(65536 * synthio_defined(hertz) + 0.5f);
}

ql_float_t common_hal_synthio_voct_to_hz_float(ql_float_t v) {
    // 7 gives 8372 Hz, the same pitch as MIDI note 120, and each unit is an octave.
    return 8372.0f * powf(2.0f, v - 7.0f);
}

ql_float_t common_hal_synthio_midi_to_hz_float(ql_float_t n) {
    // Note 120 maps to 7, and note 69 to 2.75, which is 440 Hz.
    return common_hal_synthio_voct_to_hz_float((ql_float_t)((double)n / 12.0 - 3.0));
}
