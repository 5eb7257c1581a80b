// The warnings module's implementation operations: one global action decides
// whether a warning is printed, ignored or raised.
#pragma once
#include "py/obj.h"
#include "py/qlstate.h"

// Prints "Category: message" on the console, raises category(message) or
// does nothing, by the current action.
void common_hal_warnings_warn(const char *message, const ql_obj_type_t *category);
void common_hal_warnings_simplefilter(warnings_action_t action);
