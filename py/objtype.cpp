// The type type and object.  (Classes made at run time, instances, super and
// the special-method machinery come with the class system.)
#include "py/objtype.h"

#include "py/qlprint.h"
#include "py/runtime.h"

static void type_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_obj_type_t *self = ql_obj_to_ptr<ql_obj_type_t>(self_in);
    ql_printf(print, "<class '%q'>", (qstr)self->name);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_type, QL_QSTR_type, QL_TYPE_FLAG_NONE, print, type_print);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_object, QL_QSTR_object, QL_TYPE_FLAG_NONE);

ql_obj_t ql_obj_instance_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    return ql_const_none;
}

bool ql_obj_instance_is_callable(ql_obj_t self_in) {
    return false;
}
