// supervisor.RunReason: why the current code runs, as enumeration members.
#pragma once
#include "py/obj.h"
#include "supervisor/shared/run_reason.h"

extern const ql_obj_type_t supervisor_run_reason_type;
