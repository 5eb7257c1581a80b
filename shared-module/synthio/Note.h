// synthio.Note: one note's frequency, waveform, envelope, filter, bends,
// amplitude, panning and ring modulation, evaluated once per chunk by the
// synthesis engine.
#pragma once
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/block.h"
#include "shared-module/synthio/envelope.h"

struct synthio_note_obj_t {
    ql_obj_base_t base;
    synthio_block_slot_t panning, bend, amplitude, ring_bend;
    ql_float_t frequency, ring_frequency;  // hertz, as set
    ql_obj_t waveform_obj, envelope_obj, ring_waveform_obj, filter_obj;  // None when absent
    biquad_filter_state filter_state;
    int32_t sample_rate;  // the rate envelope_def was computed for; 0 before the first press
    int32_t frequency_scaled, ring_frequency_scaled;  // Q16 hertz
    int32_t ring_frequency_bent;                      // after the last chunk's ring bend
    synthio_block_slot_t waveform_loop_start, waveform_loop_end;
    synthio_block_slot_t ring_waveform_loop_start, ring_waveform_loop_end;
    synthio_envelope_definition_t envelope_def;
};

extern const ql_obj_type_t synthio_note_type;

void synthio_note_recalculate(synthio_note_obj_t *self, int32_t sample_rate);
// Before a press: the envelope for the rate, and a clean filter history.
void synthio_note_start(synthio_note_obj_t *self, int32_t sample_rate);
// The per-chunk evaluation: multiplies the loudness pair by panning and
// amplitude, bends the ring frequency, and answers the bent Q16 frequency.
uint32_t synthio_note_step(synthio_note_obj_t *self, int32_t sample_rate, int16_t loudness[2]);

void common_hal_synthio_note_set_frequency(synthio_note_obj_t *self, ql_float_t value);
void common_hal_synthio_note_set_ring_frequency(synthio_note_obj_t *self, ql_float_t value);
void common_hal_synthio_note_set_envelope(synthio_note_obj_t *self, ql_obj_t envelope);
