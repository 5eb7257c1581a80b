// Envelopes: the Envelope tuple converted into per-256-frame level steps at
// a sample rate, and one channel's four-state walk through them.
#pragma once
#include <cstdint>

#include "py/obj.h"

enum envelope_state_e : uint8_t {
    SYNTHIO_ENVELOPE_STATE_ATTACK,
    SYNTHIO_ENVELOPE_STATE_DECAY,
    SYNTHIO_ENVELOPE_STATE_SUSTAIN,
    SYNTHIO_ENVELOPE_STATE_RELEASE,
};

struct synthio_envelope_definition_t {
    int16_t attack_step;     // level change per 256 frames while attacking (> 0)
    int16_t decay_step;      // while decaying (< 0)
    int16_t release_step;    // while releasing (< 0)
    uint16_t attack_level;   // Q15
    uint16_t sustain_level;  // Q15, already scaled by the attack level
};

struct synthio_envelope_state_t {
    int16_t level;     // Q15, 0..32767
    uint16_t substep;  // frames towards the next 256-frame step
    envelope_state_e state;
};

// The Envelope named-tuple type (made before main).
extern const ql_obj_type_t &synthio_envelope_type_obj;

// None: full level at once, gone one step after release.  Otherwise the
// object must be an Envelope (TypeError naming `envelope`).
void synthio_envelope_definition_set(synthio_envelope_definition_t *def, ql_obj_t envelope, uint32_t sample_rate);
void synthio_envelope_state_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def,
                                 uint16_t frames);
