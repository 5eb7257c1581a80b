// synthio.LFO: a low-frequency oscillator block that plays a waveform table
// at `rate` cycles per second, scaled and offset, once per global tick.
#pragma once
#include "shared-module/synthio/block.h"

struct synthio_lfo_obj_t {
    synthio_block_base_t base;
    bool once;         // play the table once and hold its end
    bool interpolate;  // linear interpolation between entries
    synthio_block_slot_t rate, scale, offset, phase_offset;
    ql_float_t accum;      // running phase in cycles, without the phase offset
    ql_obj_t waveform_obj;  // the table given, or None for the triangle
};

ql_float_t common_hal_synthio_lfo_tick(ql_obj_t self_in);
void common_hal_synthio_lfo_retrigger(synthio_lfo_obj_t *self);
