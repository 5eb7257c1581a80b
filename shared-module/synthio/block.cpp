// The global tick and the parameter slots of block-capable parameters.
#include "shared-module/synthio/block.h"

#include <cmath>

#include "py/objfloat.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"

uint8_t synthio_global_tick;
ql_float_t synthio_global_rate_scale;
ql_float_t synthio_global_W_scale;

void shared_bindings_synthio_lfo_tick(uint32_t sample_rate, uint16_t frames) {
    synthio_global_tick++;
    ql_float_t r = 1.0f / (ql_float_t)sample_rate;
    synthio_global_rate_scale = (ql_float_t)frames * r;
    synthio_global_W_scale = r * 6.2831855f;
}

// The block protocol, with *obj made the block its tick takes.
static const synthio_block_proto_t *block_proto(ql_obj_t *obj) {
    return static_cast<const synthio_block_proto_t *>(ql_proto_get(QL_QSTR_protocol_synthio_block, obj));
}

bool synthio_obj_is_block(ql_obj_t obj) {
    return block_proto(&obj) != nullptr;
}

ql_float_t synthio_defined(ql_float_t v) {
    return std::isnan(v) ? 0.0f : v;
}

ql_float_t synthio_block_slot_get(synthio_block_slot_t *slot) {
    // The slot keeps the object as given (its property answers it); a
    // subclass's block is its native part, found again at each read: a
    // block keeps no storage a consumer holds, so a new native part given
    // to the instance simply takes over.
    ql_obj_t obj = slot->obj;
    const synthio_block_proto_t *proto = block_proto(&obj);
    if (proto == nullptr) {
        return synthio_defined(ql_obj_get_float(obj));
    }
    auto block = ql_obj_to_ptr<synthio_block_base_t>(obj);
    if (block->last_tick != synthio_global_tick) {
        // A block's inputs may be blocks, chained as deep as a program
        // likes: each level of the tick's recursion checks the stack.
        ql_cstack_check();
        // Stamped first: a block reached again through its own inputs in
        // this tick sees its last value instead of recursing.
        block->last_tick = synthio_global_tick;
        block->value = proto->tick(obj);
    }
    return synthio_defined(block->value);
}

ql_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, ql_float_t lo, ql_float_t hi) {
    ql_float_t v = synthio_block_slot_get(slot);
    if (lo > v) {
        return lo;
    }
    return hi < v ? hi : v;
}

int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, ql_float_t lo, ql_float_t hi) {
    return (int32_t)roundf(ldexpf(synthio_block_slot_get_limited(slot, lo, hi), 15));
}

bool synthio_block_assign_slot_maybe(ql_obj_t obj, synthio_block_slot_t *slot) {
    if (synthio_obj_is_block(obj)) {
        slot->obj = obj;
        return true;
    }
    ql_float_t value = 0.0f;
    if (obj != ql_const_none && !ql_obj_get_float_maybe(obj, &value)) {
        return false;
    }
    slot->obj = ql_obj_new_float(value);
    return true;
}

void synthio_block_assign_slot(ql_obj_t obj, synthio_block_slot_t *slot, qstr arg_name) {
    if (!synthio_block_assign_slot_maybe(obj, slot)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), arg_name, QL_QSTR_BlockInput,
                                (qstr)ql_obj_get_type(obj)->name);
    }
}
