// Binding helpers: the deinitialised-object error and the property-based
// printing and construction.
#include "shared-bindings/util/util.h"

#include "py/gc.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "supervisor/background_callback.h"

// Small helpers that raise the bindings' common errors, and a pair that prints and fills objects
// through their Python attributes, so that getters and setters do the work.
void raise_deinited_error(void) {
    ql_raise_ValueError(QL_MSG(object_deinitialized));
}

void bk_raise_lock_required(void) {
    ql_raise_RuntimeError(QL_MSG(function_requires_lock));
}

void bk_refuse_free_on_other_thread(void) {
    // Both conditions must hold to raise: a locked collector lets the call through on whichever
    // thread it runs.
    if (!background_callback_runs_here() && !gc_is_locked()) {
        ql_raise_RuntimeError(QL_MSG(free_refused_on_other_thread));
    }
}

void properties_print_helper(const ql_print_t *print, ql_obj_t self_in, const ql_arg_t *properties,
                             size_t n_properties) {
    ql_printf(print, "%q(", (qstr)ql_obj_get_type(self_in)->name);
    for (size_t i = 0; i < n_properties; i++) {
        if (i > 0) {
            ql_print_str(print, ", ");
        }
        ql_printf(print, "%q=", (qstr)properties[i].qst);
        // Loading the attribute runs its getter, which may raise after part of the text is already
        // out.
        ql_obj_print_helper(print, ql_load_attr(self_in, properties[i].qst), PRINT_REPR);
    }
    ql_print_str(print, ")");
}

void properties_construct_helper(ql_obj_t self_in, const ql_arg_t *args, const ql_arg_val_t *vals, size_t n_args) {
    for (size_t i = 0; i < n_args; i++) {
        // args and vals run in parallel, and each slot is read as an object, so integer or boolean
        // rows do not belong here. Values are stored in table order; a setter that raises leaves
        // the earlier ones stored.
        if (vals[i].u_obj != QL_OBJ_NULL) {
            ql_store_attr(self_in, args[i].qst, vals[i].u_obj);
        }
    }
}
