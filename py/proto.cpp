// Protocol lookup on an object's type, through the native part of an
// instance of a Python subclass.
#include "py/proto.h"

#include "py/runtime.h"
#include "py/translate.h"

static const void *type_proto(uint16_t name, const ql_obj_type_t *type) {
    if (!QL_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const uint16_t *proto = static_cast<const uint16_t *>(QL_OBJ_TYPE_GET_SLOT(type, protocol));
    return proto != nullptr && *proto == name ? proto : nullptr;
}

const void *ql_proto_get(uint16_t name, ql_obj_t *obj) {
    ql_obj_t native = *obj;
    if (ql_obj_is_instance(native)) {
        // The record is the native base's, whatever slot the class copied.
        native = ql_obj_instance_native(native);
        if (native == QL_OBJ_NULL) {
            return nullptr;
        }
    }
    const void *proto = type_proto(name, ql_obj_get_type(native));
    if (proto != nullptr) {
        *obj = native;
    }
    return proto;
}

const void *ql_proto_get_or_throw(uint16_t name, ql_obj_t *obj) {
    const void *proto = ql_proto_get(name, obj);
    if (proto == nullptr) {
        ql_raise_TypeError_varg(QL_MSG(object_does_not_support_protocol), (qstr)ql_obj_get_type(*obj)->name,
                                (qstr)name);
    }
    return proto;
}
