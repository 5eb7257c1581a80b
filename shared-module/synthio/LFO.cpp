// The LFO's evaluation: advance the phase by the chunk's share of a cycle,
// then read (and interpolate) the table there.
#include "shared-module/synthio/LFO.h"

#include <cmath>

#include "shared-module/synthio/waveform.h"

namespace {
constexpr ql_float_t kLastPhase = 32767.0f / 32768.0f;
}

ql_float_t common_hal_synthio_lfo_tick(ql_obj_t self_in) {
    auto self = ql_obj_to_ptr<synthio_lfo_obj_t>(self_in);
    ql_float_t rate_s = synthio_block_slot_get(&self->rate) * synthio_global_rate_scale;
    ql_float_t p = synthio_block_slot_get(&self->phase_offset);
    ql_float_t a = rate_s + self->accum + p;
    if (self->once) {
        if (rate_s > 0 && a > kLastPhase) {
            a = kLastPhase;
        } else if (rate_s < 0 && a < 0) {
            a = 0;
        }
    } else {
        a = a - floorf(a);
    }
    self->accum = a - p;

    synthio_waveform_t w = synthio_waveform_read(self->waveform_obj, {synthio_triangle, 4});
    uint32_t len = w.len;
    // The index stays inside the table whatever the phase: a phase offset
    // can push a held phase outside [0, 1), and rounding or a NaN rate can
    // leave a wrapped one at 1.0.
    if (!(a >= 0)) {
        a = 0;
    } else if (a > kLastPhase && self->once) {
        a = kLastPhase;
    }
    ql_float_t x = (ql_float_t)(self->once ? len - 1 : len) * a;
    uint32_t idx = (uint32_t)floorf(x);
    if (idx >= len) {
        idx = len - 1;
    }
    ql_float_t v = w.data[idx];
    if (self->interpolate) {
        ql_float_t f = x - (ql_float_t)idx;
        if (f > 1) {
            f = 1;
        }
        uint32_t next = idx + 1;
        if (next == len) {
            next = self->once ? idx : 0;
        }
        v = (1 - f) * (ql_float_t)w.data[idx] + f * (ql_float_t)w.data[next];
    }
    ql_float_t scale = synthio_block_slot_get(&self->scale);
    ql_float_t offset = synthio_block_slot_get(&self->offset);
    return scale * (v / 32768.0f) + offset;
}

void common_hal_synthio_lfo_retrigger(synthio_lfo_obj_t *self) {
    self->accum = 0;
}
