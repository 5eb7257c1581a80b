// The display and audio parts of supervisor.runtime.
#include "shared-module/supervisor/Runtime.h"

#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"

// The primary display is the display registry's.
ql_obj_t common_hal_supervisor_runtime_get_display(void) {
    return common_hal_displayio_get_primary_display();
}

void common_hal_supervisor_runtime_set_display(ql_obj_t display) {
    common_hal_displayio_set_primary_display(display);
}

ql_obj_t common_hal_supervisor_runtime_get_audio(void) {
    return ql_const_none;
}
