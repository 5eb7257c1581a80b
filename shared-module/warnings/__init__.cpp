// Warnings: reported each time, with no memory of where they came from.
#include "shared-bindings/warnings/__init__.h"

#include <cstring>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/qlprint.h"
#include "py/runtime.h"

void common_hal_warnings_warn(const char *message, const ql_obj_type_t *category) {
    switch (QL_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR: {
            ql_obj_t text = ql_obj_new_str(message, strlen(message));
            // Calling the category with the text makes the object to raise, and the jump does not
            // return, so control never reaches the printing case.
            nlr_jump(ql_make_raise_obj(ql_call_function_1(QL_OBJ_FROM_PTR(category), text)));
        }
        default:
            ql_printf(&ql_plat_print, "%q: %s\n", (qstr)category->name, message);
            return;
    }
}

// Holds one action, not a list of filters: a call replaces the previous action, and later warnings
// read it.
void common_hal_warnings_simplefilter(warnings_action_t action) {
    QL_STATE_THREAD(warnings_action) = action;
}
