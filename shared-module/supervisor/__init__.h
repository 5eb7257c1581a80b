// The supervisor module's work: the next-code record and the previous run's
// traceback, both kept on the port heap across soft reboots.
#pragma once
#include <cstdint>

#include "py/obj.h"

// Replaces the next-code record: a new one for `filename` (may be empty)
// and `working_directory` (null or empty: none) with `options` plus
// NEWLY_SET, or none at all when the name is empty and no option is set.
// MemoryError when the port heap has no room.
void shared_module_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                                 uint8_t options);
// The previous run's traceback as a str over the port-heap text (not a
// copy), or None when there is none or it is empty.
ql_obj_t shared_module_supervisor_get_previous_traceback(void);
