// synthio.MidiTrack: a mono source playing one standard MIDI track through
// the engine, decoding events only up to the next pause.
#pragma once
#include "shared-module/synthio/synth.h"

struct synthio_miditrack_obj_t {
    synthio_synth_t synth;
    ql_ptr<uint8_t> track;  // the track's own copy of the event bytes
    uint32_t track_len;
    uint32_t pos;             // next byte to decode
    int32_t error_location;   // where decoding stopped on an error, or -1
    uint32_t tempo;           // ticks per second
    uint32_t base_tempo;      // the tempo a rewind returns to
    uint32_t pending;         // frames of the current wait beyond what `dur` holds
    uint16_t ticks_per_beat;  // 0: tempo events are ignored
    uint8_t running_status;
};

extern const audiosample_p_t synthio_miditrack_proto;

// `events` is a heap block of the track's own, which the object keeps alive.
void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, uint8_t *events, uint32_t len,
                                            uint32_t tempo, uint16_t ticks_per_beat, uint32_t sample_rate,
                                            ql_obj_t waveform_obj, ql_obj_t envelope_obj);
void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self);
bool common_hal_synthio_miditrack_deinited(synthio_miditrack_obj_t *self);
uint32_t common_hal_synthio_miditrack_get_tempo(synthio_miditrack_obj_t *self);
void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo);
int32_t common_hal_synthio_miditrack_get_error_location(synthio_miditrack_obj_t *self);
