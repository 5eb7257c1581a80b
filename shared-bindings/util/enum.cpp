// Enumeration constants of the bindings.
#include "shared-bindings/util/enum.h"

#include "py/argcheck.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "shared-bindings/util/util.h"

// Members are found by scanning their type's locals table, which must therefore hold nothing but
// members: each entry is read as one without a type check. The sought value is narrowed to 16 bits
// as the stored ones are, so 65535 finds a member of value -1, and the first of several equal
// values wins.
ql_obj_t bk_enum_find(const ql_obj_type_t *type, int value) {
    ql_map_t *locals = &QL_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < locals->used; i++) {
        const bk_enum_obj_t *member = ql_obj_to_ptr<const bk_enum_obj_t>(locals->table[i].value);
        if (member->value == (int16_t)value) {
            return locals->table[i].value;
        }
    }
    return ql_const_none;
}

int bk_enum_value(const ql_obj_type_t *type, ql_obj_t obj, qstr arg_name) {
    ql_arg_validate_type(obj, type, arg_name);
    return ql_obj_to_ptr<const bk_enum_obj_t>(obj)->value;
}

const bk_enum_obj_t *bk_enum_self(ql_obj_t self_in, const ql_obj_type_t *type) {
    return ql_obj_to_ptr<const bk_enum_obj_t>(ql_obj_native_self(self_in, type));
}

// The type's name comes from the member's own base, so just the module has to be passed in.
void bk_enum_obj_print_helper(uint16_t module, const ql_print_t *print, ql_obj_t obj) {
    const bk_enum_obj_t *self = ql_obj_to_ptr<const bk_enum_obj_t>(obj);
    ql_printf(print, "%q.%q.%q", (qstr)module, (qstr)self->base.type->name, (qstr)self->name);
}
