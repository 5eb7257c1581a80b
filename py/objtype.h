// Classes made at run time and their instances: the parts the core calls.
#pragma once
#include "py/obj.h"

ql_obj_t ql_obj_instance_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
bool ql_obj_instance_is_callable(ql_obj_t self_in);

// True when object is the class or derives from it through parent slots.
bool ql_obj_is_subclass_fast(ql_const_obj_t object, ql_const_obj_t classinfo);
// The object itself when its type is native_type; the native sub-object of
// an instance of a class derived from it; else null.
ql_obj_t ql_obj_cast_to_native_base(ql_obj_t self_in, ql_const_obj_t native_type);

// staticmethod and classmethod wrappers around a function.
struct ql_obj_static_class_method_t {
    ql_obj_base_t base;
    ql_obj_t fun;
};
extern const ql_obj_type_t ql_type_staticmethod;
extern const ql_obj_type_t ql_type_classmethod;
#define QL_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_obj) \
    const ql_obj_static_class_method_t obj_name = {{&ql_type_classmethod}, fun_obj}
#define QL_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_obj) \
    const ql_obj_static_class_method_t obj_name = {{&ql_type_staticmethod}, fun_obj}

// The iter slot of classes made at run time (it takes no heap buffer of its
// own when the caller offers none).
ql_obj_t ql_obj_instance_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf);
