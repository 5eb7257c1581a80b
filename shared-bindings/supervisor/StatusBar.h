// The Python class Status_Bar; programs reach its one instance as
// supervisor.status_bar and cannot make others.
#pragma once
#include "py/obj.h"
#include "shared-module/supervisor/StatusBar.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t supervisor_status_bar_type;
BK_TYPE_OF(supervisor_status_bar_obj_t, supervisor_status_bar_type);

BK_CLASS_WITHOUT_DEINIT(supervisor_status_bar_obj_t);
