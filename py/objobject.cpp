// object: the root class, callable to make a featureless object, and holder
// of the default __init__, __new__, __setattr__ and __delattr__ that Python
// code reaches through super() or by naming them on object.
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"

static ql_obj_t object_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 0, false));
    return QL_OBJ_FROM_PTR(ql_obj_malloc<ql_obj_base_t>(type));
}

static ql_obj_t object___init__(ql_obj_t self) {
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// A new instance of a class defined in Python, with no __init__ run and its
// native part (if any) still to be made.
static ql_obj_t object___new__(ql_obj_t cls) {
    if (!ql_obj_is_type(cls, &ql_type_type) ||
        !(ql_obj_to_ptr<ql_obj_type_t>(cls)->flags & QL_TYPE_FLAG_USER_CLASS)) {
        ql_raise_TypeError(QL_MSG(new_arg_must_be_user_class));
    }
    const ql_obj_type_t *native_base;
    return ql_obj_new_instance(ql_obj_to_ptr<ql_obj_type_t>(cls), &native_base);
}
static QL_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
static QL_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, QL_OBJ_FROM_PTR(&object___new___fun_obj));

// The members of an instance of a class defined in Python, for a name that
// is an interned string or exactly a str.
static ql_map_t *members_for(ql_obj_t self_in, ql_obj_t name) {
    if (!ql_obj_is_obj(self_in) || !(ql_obj_get_type(self_in)->flags & QL_TYPE_FLAG_USER_CLASS)) {
        ql_raise_TypeError(QL_MSG(object_must_be_user_instance));
    }
    if (!ql_obj_is_exact_str(name)) {
        ql_raise_TypeError(QL_NO_MSG);
    }
    return &ql_obj_to_ptr<ql_obj_instance_t>(self_in)->members;
}

// Stores straight into the members: no walk, no property, descriptor or
// __setattr__ of the class, so a class's own __setattr__ can call it.
static ql_obj_t object___setattr__(ql_obj_t self_in, ql_obj_t name, ql_obj_t value) {
    ql_map_t *members = members_for(self_in, name);
    if (ql_obj_is_qstr(name) && ql_obj_is_exception_instance(self_in) &&
        ql_obj_exception_is_record_attr(QL_OBJ_QSTR_VALUE(name))) {
        // The exception record keeps its chain and traceback itself.
        ql_obj_t dest[2] = {QL_OBJ_SENTINEL, value};
        ql_obj_exception_attr(self_in, QL_OBJ_QSTR_VALUE(name), dest);
        return ql_const_none;
    }
    ql_map_lookup(members, name, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static ql_obj_t object___delattr__(ql_obj_t self_in, ql_obj_t name) {
    ql_map_t *members = members_for(self_in, name);
    if (ql_map_lookup(members, name, QL_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ql_raise_msg(&ql_type_AttributeError, QL_MSG(no_such_attribute));
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const ql_rom_map_elem_t object_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR___init__), QL_ROM_PTR(&object___init___obj)},
    {QL_ROM_QSTR(QL_QSTR___new__), QL_ROM_PTR(&object___new___obj)},
    {QL_ROM_QSTR(QL_QSTR___setattr__), QL_ROM_PTR(&object___setattr___obj)},
    {QL_ROM_QSTR(QL_QSTR___delattr__), QL_ROM_PTR(&object___delattr___obj)},
};
static QL_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_object, QL_QSTR_object, QL_TYPE_FLAG_NONE, make_new, object_make_new, locals_dict,
                         &object_locals_dict);
