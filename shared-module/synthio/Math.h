// synthio.Math: a block computing one of fourteen operations over three
// inputs a, b and c, once per global tick.
#pragma once
#include "shared-module/synthio/block.h"

enum synthio_math_operation_t : uint8_t {
    OP_SUM, OP_ADD_SUB, OP_PRODUCT, OP_MUL_DIV, OP_SCALE_OFFSET, OP_OFFSET_SCALE, OP_LERP, OP_CONSTRAINED_LERP,
    OP_DIV_ADD, OP_ADD_DIV, OP_MID, OP_MIN, OP_MAX, OP_ABS,
};
constexpr int kSynthioMathOperations = OP_ABS + 1;

struct synthio_math_obj_t {
    synthio_block_base_t base;
    synthio_block_slot_t inputs[3];
    synthio_math_operation_t operation;
};

ql_float_t common_hal_synthio_math_tick(ql_obj_t self_in);
