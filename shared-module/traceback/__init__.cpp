// Printing an exception report for the traceback module.
#include "shared-bindings/traceback/__init__.h"

void shared_module_traceback_print_exception(ql_obj_t exc, const ql_print_t *print, ql_int_t limit) {
    ql_obj_print_exception_with_limit(print, exc, limit);
}
