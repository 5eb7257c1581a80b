// Protocol lookup on an object's type.
#include "py/proto.h"

#include "py/runtime.h"
#include "py/translate.h"

const void *ql_proto_get(uint16_t name, ql_obj_t obj) {
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const uint16_t *proto = static_cast<const uint16_t *>(QL_OBJ_TYPE_GET_SLOT(type, protocol));
    if (proto == nullptr || *proto != name) {
        return nullptr;
    }
    return proto;
}

const void *ql_proto_get_or_throw(uint16_t name, ql_obj_t obj) {
    const void *proto = ql_proto_get(name, obj);
    if (proto == nullptr) {
        ql_raise_TypeError_varg(QL_MSG(object_does_not_support_protocol), (qstr)ql_obj_get_type(obj)->name,
                                (qstr)name);
    }
    return proto;
}
