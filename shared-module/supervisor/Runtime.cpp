// The display and audio parts of supervisor.runtime.
#include "shared-module/supervisor/Runtime.h"

#include "py/runtime.h"

// The display core, which owns the primary display slot, is not part of
// this build yet (it arrives with the displayio issue): there is no primary
// display, and only None can be made one.
ql_obj_t common_hal_supervisor_runtime_get_display(void) {
    return ql_const_none;
}

void common_hal_supervisor_runtime_set_display(ql_obj_t display) {
    if (display != ql_const_none) {
        ql_raise_NotImplementedError(QL_NO_MSG);
    }
}

ql_obj_t common_hal_supervisor_runtime_get_audio(void) {
    return ql_const_none;
}
