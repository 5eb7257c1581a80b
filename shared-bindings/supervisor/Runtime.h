// supervisor.runtime: the one Runtime object, whose properties read and set
// run-time state of the supervisor.
#pragma once
#include "py/obj.h"
#include "shared-bindings/util/record_type.h"

struct super_runtime_obj_t {
    ql_obj_base_t base;
};

extern const ql_obj_type_t supervisor_runtime_type;
BK_TYPE_OF(super_runtime_obj_t, supervisor_runtime_type);
extern const super_runtime_obj_t common_hal_supervisor_runtime_obj;
