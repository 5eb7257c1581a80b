// MIDI track decoding.  The data comes from a file on the drive or from the
// program and may hold anything: every read is checked against the track's
// length, and a malformed event stops decoding (recording where) instead of
// raising, so the notes already sounding play out.
#include "shared-module/synthio/MidiTrack.h"


namespace {

// Ceiling for a wait in frames, so that what set_wait leaves in `pending` fits its 32 bits.
constexpr uint32_t kMaxWait = 4294967295u;

// Keeps only the first error's position. Moving pos to the end is what stops decoding, since the
// decoding loop and its callers test pos against track_len.
void record_midi_stream_error(synthio_miditrack_obj_t *self) {
    if (self->error_location < 0) {
        self->error_location = (int32_t)self->pos;
    }
    self->pos = self->track_len;
}

bool need_bytes(synthio_miditrack_obj_t *self, uint32_t count) {
    // Relies on pos never exceeding track_len. Subtracting instead of adding count to pos avoids a
    // wrap when a decoded length is huge.
    if (self->track_len - self->pos >= count) {
        return true;
    }
    record_midi_stream_error(self);
    return false;
}

// Reads big-endian groups of seven bits, the top bit meaning that another byte follows: 0x81 0x48
// gives 1 * 128 + 72 = 200. An error also returns 0, so callers must tell it from a real zero by
// pos and error_location.
uint32_t decode_varint(synthio_miditrack_obj_t *self) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        if (!need_bytes(self, 1)) {
            return 0;
        }
        uint8_t b = self->track[self->pos++];
        value = (value << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            return value;
        }
    }
    // The fourth byte still asked for a continuation, which is longer than the format allows.
    record_midi_stream_error(self);
    return 0;
}

// Splits a wait between the engine's 16-bit dur and `pending`: 100000 frames become 65535 and
// 34465. dur is filled first, so both are zero only for a zero wait.
void set_wait(synthio_miditrack_obj_t *self, uint64_t frames) {
    if (frames > kMaxWait) {
        frames = kMaxWait;
    }
    self->synth.span.dur = (uint16_t)(frames < 65535 ? frames : 65535);
    self->pending = (uint32_t)(frames - self->synth.span.dur);
}

void decode_duration(synthio_miditrack_obj_t *self) {
    uint32_t delta = decode_varint(self);
    // Ticks times frames per second over ticks per second: 96 ticks at 48000 Hz and tempo 192 make
    // 24000 frames. The product needs 64 bits, and tempo must not be zero.
    set_wait(self, (uint64_t)delta * self->synth.base.sample_rate / self->tempo);
}

// velocity * 256 + key, or -1 after an error.
int parse_note(synthio_miditrack_obj_t *self) {
    if (!need_bytes(self, 2)) {
        return -1;
    }
    uint8_t key = self->track[self->pos], velocity = self->track[self->pos + 1];
    // One test covers both bytes. pos has not moved yet, so the recorded error points at the key
    // byte.
    if ((key | velocity) & 0x80) {
        record_midi_stream_error(self);
        return -1;
    }
    self->pos += 2;
    return velocity * 256 + key;
}

// Skips n data bytes that must all be below 0x80.
bool skip_data(synthio_miditrack_obj_t *self, uint32_t n) {
    if (!need_bytes(self, n)) {
        return false;
    }
    for (uint32_t i = 0; i < n; i++) {
        if (self->track[self->pos + i] & 0x80) {
            record_midi_stream_error(self);
            return false;
        }
    }
    self->pos += n;
    return true;
}

// Skips a variable-length length and that many bytes; false on an error.
bool skip_block(synthio_miditrack_obj_t *self, uint32_t *length_out) {
    uint32_t n = decode_varint(self);
    // A zero length is legal, even as the last byte of the track, so reaching the end counts as
    // failure only when an error was recorded.
    if (self->pos >= self->track_len && self->error_location >= 0) {
        return false;
    }
    if (!need_bytes(self, n)) {
        return false;
    }
    *length_out = n;
    // pos is left on the first payload byte; the caller adds the length itself, which lets
    // handle_meta look at the payload first.
    return true;
}

void handle_meta(synthio_miditrack_obj_t *self) {
    if (!need_bytes(self, 1)) {
        return;
    }
    uint8_t type = self->track[self->pos++];
    uint32_t n;
    if (!skip_block(self, &n)) {
        return;
    }
    const uint8_t *data = self->track + self->pos;
    self->pos += n;
    if (type == 0x2F) {
        // End of track: jumping to the end stops decoding without recording an error.
        self->pos = self->track_len;
    } else if (type == 0x51 && n == 3 && self->ticks_per_beat != 0) {
        // The payload is microseconds per beat. With 480 ticks per beat, 500000 gives 960 ticks
        // per second. base_tempo is untouched, so a rewind forgets this change.
        uint32_t u = (uint32_t)data[0] << 16 | (uint32_t)data[1] << 8 | data[2];
        if (u != 0) {
            uint64_t t = (uint64_t)self->ticks_per_beat * 1000000u / u;
            // A slow beat with few ticks can round down to 0, which decode_duration would then
            // divide by; the previous tempo stays instead.
            if (t != 0) {
                self->tempo = (uint32_t)t;
            }
        }
    }
}

// Expects pos on an event whose delta time has already been consumed. Alternates event and delta
// until a delta gives a nonzero wait, so events at the same instant, such as a chord, are all
// applied before the next render.
void decode_until_pause(synthio_miditrack_obj_t *self) {
    for (;;) {
        if (self->pos >= self->track_len) {
            return;
        }
        uint8_t status = self->track[self->pos];
        if (status & 0x80) {
            self->pos++;
            // Channel messages are remembered so that following events may omit their status byte;
            // system and meta events clear the memory.
            self->running_status = status < 0xF0 ? status : 0;
        } else if (self->running_status) {
            status = self->running_status;
        } else {
            record_midi_stream_error(self);
            return;
        }
        if (status < 0xA0) {
            int note = parse_note(self);
            if (note < 0) {
                return;
            }
            ql_obj_t key = QL_OBJ_NEW_SMALL_INT(note & 0x7f);
            // 256 or more means a nonzero velocity. A note-on with velocity 0 is a release by MIDI
            // convention and takes the other branch.
            if ((status & 0xF0) == 0x90 && note >= 256) {
                synthio_span_change_note(&self->synth, ql_const_none, key);
            } else {
                synthio_span_change_note(&self->synth, key, ql_const_none);
            }
        } else if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) {
            if (!skip_data(self, 2)) {
                return;
            }
        } else if (status < 0xE0) {
            if (!skip_data(self, 1)) {
                return;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t n;
            if (!skip_block(self, &n)) {
                return;
            }
            self->pos += n;
        } else if (status == 0xFF) {
            handle_meta(self);
        } else {
            record_midi_stream_error(self);
            return;
        }
        // Stops before asking for a delta that is not there, which would be recorded as an error
        // on a track that ended normally.
        if (self->pos >= self->track_len) {
            return;
        }
        decode_duration(self);
        if (self->pos >= self->track_len) {
            return;
        }
        if (self->synth.span.dur != 0 || self->pending != 0) {
            return;
        }
    }
}

void start_parse(synthio_miditrack_obj_t *self) {
    self->pos = 0;
    self->error_location = -1;
    self->pending = 0;
    self->running_status = 0;
    self->tempo = self->base_tempo;
    self->synth.span.dur = 0;
    // An empty track is not an error, but reading its first delta would record one.
    if (self->track_len == 0) {
        return;
    }
    decode_duration(self);
    // With a leading wait, the first events are left for miditrack_get_buffer to decode once the
    // wait has been played.
    if (self->synth.span.dur == 0 && self->pending == 0) {
        decode_until_pause(self);
    }
}

audioio_get_buffer_result_t miditrack_get_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                 uint8_t **buffer, uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<synthio_miditrack_obj_t>(self_in);
    if (synthio_synth_deinited(&self->synth)) {
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // Renders with the state prepared by the previous call, and only afterwards sets up the next
    // span.
    synthio_synth_synthesize(&self->synth, buffer, buffer_length, single_channel_output ? channel : 0);
    if (self->synth.span.dur != 0) {
        return GET_BUFFER_MORE_DATA;
    }
    if (self->pending != 0) {
        // Feeds the next slice of a long wait to the engine before any further event is decoded.
        uint32_t part = self->pending < 65535 ? self->pending : 65535;
        self->synth.span.dur = (uint16_t)part;
        self->pending -= part;
        return GET_BUFFER_MORE_DATA;
    }
    // Reached only when the wait is used up as well, so a final delta is played out before the
    // source reports done.
    if (self->pos >= self->track_len) {
        return GET_BUFFER_DONE;
    }
    decode_until_pause(self);
    return GET_BUFFER_MORE_DATA;
}

void miditrack_reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto self = ql_obj_to_ptr<synthio_miditrack_obj_t>(self_in);
    synthio_synth_reset_buffer(&self->synth, single_channel_output, channel);
    // Must follow the engine reset, because parsing may press the track's first notes.
    start_parse(self);
}

} // namespace

const audiosample_p_t synthio_miditrack_proto = {QL_QSTR_protocol_audiosample, miditrack_reset_buffer,
                                                 miditrack_get_buffer, nullptr, true};

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, uint8_t *events, uint32_t len,
                                            uint32_t tempo, uint16_t ticks_per_beat, uint32_t sample_rate,
                                            ql_obj_t waveform_obj, ql_obj_t envelope_obj) {
    self->track = events;
    self->track_len = len;
    self->base_tempo = tempo;
    self->tempo = tempo;
    self->ticks_per_beat = ticks_per_beat;
    synthio_synth_init(&self->synth, sample_rate, 1, waveform_obj, envelope_obj);
    // Needs the initialised engine: parsing reads its sample rate and may already press notes.
    start_parse(self);
}

void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self) {
    synthio_synth_deinit(&self->synth);
    self->track = nullptr;
    // A zero length makes a later start_parse return before it touches the null track.
    self->track_len = 0;
}

bool common_hal_synthio_miditrack_deinited(synthio_miditrack_obj_t *self) {
    return synthio_synth_deinited(&self->synth);
}

uint32_t common_hal_synthio_miditrack_get_tempo(synthio_miditrack_obj_t *self) {
    return self->tempo;
}

// Rescales the rest of the current wait so the change takes effect at once: 48000 frames left at
// tempo 960 become 24000 at 1920. set_wait's ceiling keeps the 64-bit product from overflowing.
// The new tempo must be nonzero, and it also becomes the one a rewind restores.
void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo) {
    uint64_t remaining = (uint64_t)self->synth.span.dur + self->pending;
    set_wait(self, remaining * self->tempo / tempo);
    self->base_tempo = tempo;
    self->tempo = tempo;
}

int32_t common_hal_synthio_miditrack_get_error_location(synthio_miditrack_obj_t *self) {
    return self->error_location;
}
