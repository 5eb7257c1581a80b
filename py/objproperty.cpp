// Properties.
//
// (Stand-in: the constructor and the getter, setter and deleter methods come
// with the object-and-property issue.)
#include "py/objproperty.h"

QL_DEFINE_CONST_OBJ_TYPE(ql_type_property, QL_QSTR_property, QL_TYPE_FLAG_NONE);

const ql_obj_t *ql_obj_property_get(ql_obj_t self_in, size_t *n_proxy) {
    *n_proxy = 3;
    return ql_obj_to_ptr<ql_obj_property_t>(self_in)->proxy;
}
