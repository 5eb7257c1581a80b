// Ellipsis and NotImplemented: constant objects that print their name.
#include "py/obj.h"
#include "py/qlprint.h"

// Prints a constant object as its bare name, taken from the object itself, so Ellipsis and
// NotImplemented can share one type whose only slot is this function.
static void singleton_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_obj_singleton_t *self = ql_obj_to_ptr<ql_obj_singleton_t>(self_in);
    ql_printf(print, "%q", (qstr)self->name);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_singleton, QL_QSTR_, QL_TYPE_FLAG_NONE, print, singleton_print);

const ql_obj_singleton_t ql_const_ellipsis_obj = {{&ql_type_singleton}, QL_QSTR_Ellipsis};
const ql_obj_singleton_t ql_const_notimplemented_obj = {{&ql_type_singleton}, QL_QSTR_NotImplemented};
