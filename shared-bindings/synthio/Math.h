// synthio.Math and synthio.MathOperation: the binding over
// shared-module/synthio/Math.
#pragma once
#include "shared-module/synthio/Math.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t synthio_math_type;
BK_TYPE_OF(synthio_math_obj_t, synthio_math_type);
extern const ql_obj_type_t synthio_math_operation_type;

BK_CLASS_WITHOUT_DEINIT(synthio_math_obj_t);
