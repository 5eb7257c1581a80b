// The Math block's evaluation.  A division by an exact zero makes the result
// 0; ABS reads
// only its first input, so blocks behind b and c are not advanced.
#include "shared-module/synthio/Math.h"

#include <algorithm>
#include <cmath>

namespace {

// Settles the order of a and b first, then places c against them. For (5, 2, 3) both a < b and a <
// c fail, so a is the largest and the larger of b and c, 3, is the middle.
ql_float_t median(ql_float_t a, ql_float_t b, ql_float_t c) {
    if (a < b) {
        if (b < c) {
            return b;
        }
        return std::max(a, c);
    }
    if (a < c) {
        return a;
    }
    return std::max(b, c);
}

// The test matches negative zero as well, while a NaN divisor does not equal 0 and passes through
// to the result.
ql_float_t divide(ql_float_t n, ql_float_t d) {
    return d == 0 ? 0 : n / d;
}

} // namespace

ql_float_t common_hal_synthio_math_tick(ql_obj_t self_in) {
    auto self = ql_obj_to_ptr<synthio_math_obj_t>(self_in);
    ql_float_t a = synthio_block_slot_get(&self->inputs[0]);
    if (self->operation == OP_ABS) {
        return fabsf(a);
    }
    ql_float_t b = synthio_block_slot_get(&self->inputs[1]);
    ql_float_t c = synthio_block_slot_get(&self->inputs[2]);
    switch (self->operation) {
    case OP_SUM:
        return a + b + c;
    case OP_ADD_SUB:
        return a + b - c;
    case OP_PRODUCT:
        return a * b * c;
    case OP_MUL_DIV:
        return divide(a * b, c);
    case OP_SCALE_OFFSET:
        return a * b + c;
    case OP_OFFSET_SCALE:
        return (a + b) * c;
    case OP_CONSTRAINED_LERP:
        // Clamps c to 0..1 before sharing the LERP formula, so c = 1.5 yields exactly b.
        c = c < 0 ? 0 : std::min<ql_float_t>(1, c);
        [[fallthrough]];
    case OP_LERP:
        return a * (1 - c) + b * c;
    case OP_DIV_ADD:
        // A zero b discards c too: a = 6, b = 0, c = 2 gives 0, not 2. That is why divide() is not
        // used here.
        return b == 0 ? 0 : a / b + c;
    case OP_ADD_DIV:
        return divide(a + b, c);
    case OP_MID:
        return median(a, b, c);
    case OP_MIN:
        return std::min(a, std::min(b, c));
    case OP_MAX:
        return std::max(a, std::max(b, c));
    default:
        return 0;
    }
}
