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

// Native types have at most one parent; bases tuples come with the class
// system.
bool ql_obj_is_subclass_fast(ql_const_obj_t object, ql_const_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!ql_obj_is_type(object, &ql_type_type)) {
            return false;
        }
        const ql_obj_type_t *self = ql_obj_to_ptr<const ql_obj_type_t>(object);
        if (!QL_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        object = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(self, parent));
    }
}

// Until classes can be made at run time every object is native.
ql_obj_t ql_obj_cast_to_native_base(ql_obj_t self_in, ql_const_obj_t native_type) {
    if (QL_OBJ_FROM_PTR(ql_obj_get_type(self_in)) == native_type) {
        return self_in;
    }
    return QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_staticmethod, QL_QSTR_staticmethod, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_classmethod, QL_QSTR_classmethod, QL_TYPE_FLAG_NONE);

ql_obj_t ql_obj_instance_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    return QL_OBJ_NULL;
}
