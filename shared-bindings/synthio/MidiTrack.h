// synthio.MidiTrack and synthio.from_file: the binding over
// shared-module/synthio/MidiTrack.
#pragma once
#include "py/objfun.h"
#include "shared-module/synthio/MidiTrack.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t synthio_miditrack_type;
BK_TYPE_OF(synthio_miditrack_obj_t, synthio_miditrack_type);
// from_file(file, *, sample_rate=11025, waveform=None, envelope=None).
extern const ql_obj_fun_builtin_var_t synthio_from_file_obj;

// A MidiTrack over the given heap copy of the track's events (checked
// sample rate and tempo), as the constructor and from_file make it.
ql_obj_t synthio_miditrack_new(uint8_t *events, uint32_t len, ql_int_t tempo, ql_int_t ticks_per_beat,
                               ql_int_t sample_rate, ql_obj_t waveform, ql_obj_t envelope);
