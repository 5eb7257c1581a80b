// Finding a framebuffer's protocol through its type's display kind.
#include "shared-module/framebufferio/framebuffer_protocol.h"

#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-module/displayio/display_kind.h"

// Null comes from either of two steps: the type has no display kind, or its kind leaves
// framebuffer unset, as the I2C display bus kind does.
const framebuffer_p_t *framebuffer_protocol_get(ql_obj_t *obj) {
    auto kind = static_cast<const displayio_kind_p_t *>(ql_proto_get(QL_QSTR_protocol_display_kind, obj));
    return kind != nullptr ? kind->framebuffer : nullptr;
}

const framebuffer_p_t *framebuffer_protocol_get_or_throw(ql_obj_t *obj) {
    const framebuffer_p_t *proto = framebuffer_protocol_get(obj);
    if (proto == nullptr) {
        ql_raise_TypeError_varg(QL_MSG(object_does_not_support_protocol), (qstr)ql_obj_get_type(*obj)->name,
                                (qstr)QL_QSTR_protocol_framebuffer);
    }
    // Reached only with a record, since the raise does not return, so callers need no null test.
    return proto;
}
