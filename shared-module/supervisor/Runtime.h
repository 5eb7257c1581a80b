// The parts of supervisor.runtime that belong to other subsystems: the
// primary display and the audio output.
#pragma once
#include "py/obj.h"

// The primary display, or None.
ql_obj_t common_hal_supervisor_runtime_get_display(void);
void common_hal_supervisor_runtime_set_display(ql_obj_t display);
// None: the board has no supervisor-owned audio output.
ql_obj_t common_hal_supervisor_runtime_get_audio(void);
