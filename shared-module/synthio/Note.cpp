// The Note's per-chunk evaluation and its frequency and envelope updates.
#include "shared-module/synthio/Note.h"

#include "shared-module/synthio/synth.h"

// Both forms must change together: the program's value is kept in hertz, while synthio_note_step
// reads only the scaled one.
void common_hal_synthio_note_set_frequency(synthio_note_obj_t *self, ql_float_t value) {
    self->frequency = value;
    self->frequency_scaled = synthio_frequency_convert_float_to_scaled(value);
}

void common_hal_synthio_note_set_ring_frequency(synthio_note_obj_t *self, ql_float_t value) {
    self->ring_frequency = value;
    self->ring_frequency_scaled = synthio_frequency_convert_float_to_scaled(value);
}

void common_hal_synthio_note_set_envelope(synthio_note_obj_t *self, ql_obj_t envelope) {
    // Before the first press no rate is known, so the object is only stored and
    // synthio_note_recalculate derives the definition later. Afterwards it must be derived here,
    // because recalculate returns early while the rate is unchanged.
    if (self->sample_rate != 0) {
        synthio_envelope_definition_set(&self->envelope_def, envelope, (uint32_t)self->sample_rate);
    }
    self->envelope_obj = envelope;
}

void synthio_note_recalculate(synthio_note_obj_t *self, int32_t sample_rate) {
    if (sample_rate == self->sample_rate) {
        return;
    }
    self->sample_rate = sample_rate;
    if (self->envelope_obj != ql_const_none) {
        synthio_envelope_definition_set(&self->envelope_def, self->envelope_obj, (uint32_t)sample_rate);
    }
}

void synthio_note_start(synthio_note_obj_t *self, int32_t sample_rate) {
    synthio_note_recalculate(self, sample_rate);
    synthio_biquad_filter_reset(&self->filter_state);
}

uint32_t synthio_note_step(synthio_note_obj_t *self, int32_t sample_rate, int16_t loudness[2]) {
    // Staying just below 1 keeps the scaled amplitude at 32767 or less, so the loudness products
    // fit 16 bits.
    constexpr ql_float_t kAlmostOne = 32767.0f / 32768.0f;
    int32_t p = synthio_block_slot_get_scaled(&self->panning, -kAlmostOne, kAlmostOne);
    int32_t a = synthio_block_slot_get_scaled(&self->amplitude, -kAlmostOne, kAlmostOne);
    // Panning only attenuates the opposite side. With p = 16384, left drops to 16384 and right
    // stays at 32768; an amplitude of 16384 then halves both, to 8192 and 16384.
    int32_t left = p >= 0 ? 32768 - p : 32768;
    int32_t right = p >= 0 ? 32768 : 32768 + p;
    left = (left * a) >> 15;
    right = (right * a) >> 15;
    loudness[0] = (int16_t)((loudness[0] * left) >> 15);
    loudness[1] = (int16_t)((loudness[1] * right) >> 15);
    // A zero ring frequency skips the bend, so the ring_bend block is not evaluated from here
    // either.
    if (self->ring_frequency_scaled != 0) {
        int32_t ring_bend = synthio_block_slot_get_scaled(&self->ring_bend, -12, 12);
        self->ring_frequency_bent = (int32_t)synthio_pitch_bend((uint32_t)self->ring_frequency_scaled, ring_bend);
    }
    int32_t bend = synthio_block_slot_get_scaled(&self->bend, -12, 12);
    return synthio_pitch_bend((uint32_t)self->frequency_scaled, bend);
}
