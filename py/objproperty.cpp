// Properties: the constructor, the decorator methods that make altered
// copies, and the accessor query of attribute access.
#include "py/objproperty.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"

// property(fget, fset, fdel, doc): the accessors only by position (their
// names are empty); doc is accepted and dropped.
static ql_obj_t property_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_doc, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ql_obj_property_t *o = ql_obj_malloc<ql_obj_property_t>(type);
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return QL_OBJ_FROM_PTR(o);
}

// A copy of the property with one accessor replaced; the original keeps its
// own, so decorating with setter keeps the getter of the property decorated.
static ql_obj_t property_with(ql_obj_t self_in, size_t index, ql_obj_t fun) {
    const ql_obj_property_t *self = ql_obj_to_ptr<ql_obj_property_t>(self_in);
    ql_obj_property_t *o = ql_obj_malloc<ql_obj_property_t>(self->base.type);
    *o = *self;
    o->proxy[index] = fun;
    return QL_OBJ_FROM_PTR(o);
}

static ql_obj_t property_getter(ql_obj_t self_in, ql_obj_t fun) {
    return property_with(self_in, 0, fun);
}
static QL_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static ql_obj_t property_setter(ql_obj_t self_in, ql_obj_t fun) {
    return property_with(self_in, 1, fun);
}
static QL_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static ql_obj_t property_deleter(ql_obj_t self_in, ql_obj_t fun) {
    return property_with(self_in, 2, fun);
}
static QL_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const ql_rom_map_elem_t property_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_getter), QL_ROM_PTR(&property_getter_obj)},
    {QL_ROM_QSTR(QL_QSTR_setter), QL_ROM_PTR(&property_setter_obj)},
    {QL_ROM_QSTR(QL_QSTR_deleter), QL_ROM_PTR(&property_deleter_obj)},
};
static QL_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_property, QL_QSTR_property, QL_TYPE_FLAG_NONE, make_new, property_make_new,
                         locals_dict, &property_locals_dict);

const ql_obj_t *ql_obj_property_get(ql_obj_t self_in, size_t *n_proxy) {
    *n_proxy = 3;
    return ql_obj_to_ptr<ql_obj_property_t>(self_in)->proxy;
}
