// Block-capable parameters: a slot holds a number (as a float object) or a
// block, an object whose type answers the block protocol with a new value
// at most once per global tick.  The global tick advances once for every
// chunk of audio a synthesizer, effect or mixer is about to produce.
//
// The block types are synthio's LFO and Math; any object whose type carries
// the protocol is taken as a block, a Python subclass's instance through its
// native part.
#pragma once
#include "py/obj.h"

struct synthio_block_slot_t {
    ql_obj_t obj;  // the number or the block as given (the instance, not its native part)
};

// The protocol record of a block type, named `protocol_synthio_block`.
struct synthio_block_proto_t {
    uint16_t name;
    ql_float_t (*tick)(ql_obj_t self);
};

// The start of every block object: the tick it was last computed at and
// that value.
struct synthio_block_base_t {
    ql_obj_base_t base;
    uint8_t last_tick;
    ql_float_t value;
};

extern uint8_t synthio_global_tick;
extern ql_float_t synthio_global_rate_scale;
extern ql_float_t synthio_global_W_scale;

void shared_bindings_synthio_lfo_tick(uint32_t sample_rate, uint16_t frames);
bool synthio_obj_is_block(ql_obj_t obj);
// A number as the audio engine uses it: a NaN, stored or computed by a
// block, counts as 0, so that every use (limits, shifts, sizes,
// conversions to integers) is defined.  Infinities stay: they are ordered,
// so limits take them.
ql_float_t synthio_defined(ql_float_t v);
// The parameter's value, through synthio_defined.
ql_float_t synthio_block_slot_get(synthio_block_slot_t *slot);
// The value clamped to [lo, hi].
ql_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, ql_float_t lo, ql_float_t hi);
// The clamped value in Q15, rounded to nearest with halves away from zero.
int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, ql_float_t lo, ql_float_t hi);
// Stores a block, a number (as a float) or None (as 0.0); false, with the
// slot unchanged, for any other object.
bool synthio_block_assign_slot_maybe(ql_obj_t obj, synthio_block_slot_t *slot);
// As above, raising TypeError naming the argument instead of answering false.
void synthio_block_assign_slot(ql_obj_t obj, synthio_block_slot_t *slot, qstr arg_name);
