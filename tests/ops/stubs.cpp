// Weak stand-ins for operations of later parts of the core that the
// interpreter calls, so that these tests link before those parts exist; the
// real definitions win when linked.  None of them is reached here.
#include "py/runtime.h"

#define WEAK __attribute__((weak))

WEAK void ql_load_super_method(qstr attr, ql_obj_t *dest) {
    ql_raise_NotImplementedError(nullptr);
}

WEAK ql_obj_t ql_obj_new_set(size_t n_args, ql_obj_t *items) {
    ql_raise_NotImplementedError(nullptr);
}

WEAK void ql_obj_set_store(ql_obj_t self_in, ql_obj_t item) {
    ql_raise_NotImplementedError(nullptr);
}
