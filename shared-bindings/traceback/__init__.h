// The traceback module's implementation operation.
#pragma once
#include "py/obj.h"
#include "py/qlprint.h"

// Prints the exception's report (chained exceptions, traceback entries up to
// limit as the exception printer counts them, the exception itself).
void shared_module_traceback_print_exception(ql_obj_t exc, const ql_print_t *print, ql_int_t limit);
