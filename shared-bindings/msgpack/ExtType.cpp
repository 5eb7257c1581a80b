// msgpack.ExtType: code (0..127 when made or set from Python; any signed
// byte when unpacked) and data (any object; it needs the buffer protocol to
// be packed).
#include "shared-bindings/msgpack/ExtType.h"

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Gives Python a mutable record of an integer code and an arbitrary object. The constructor and
// the code setter both hold the code to 0..127, but by separate checks: the first uses the shared
// argument validator, the second raises AttributeError itself, so a change of range must be made
// in both. Reads and writes of the properties reach the record through native_exttype. The data is
// kept as a plain object reference with no check at this point.
static ql_obj_t mod_msgpack_exttype_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *all_args) {
    enum { ARG_code, ARG_data };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_code, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_data, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    mod_msgpack_extype_obj_t *self = ql_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    // The check comes before the object is returned, so ExtType(128, b"") raises and the caller
    // never sees a half-filled record.
    self->code = ql_arg_validate_int_range(args[ARG_code].u_int, 0, 127, QL_QSTR_code);
    self->data = args[ARG_data].u_obj;
    return QL_OBJ_FROM_PTR(self);
}

// The accessors share this step, so the type check on self is the same for reading and writing.
static mod_msgpack_extype_obj_t *native_exttype(ql_obj_t self_in) {
    return bk_self<mod_msgpack_extype_obj_t>(self_in);
}

static ql_obj_t mod_msgpack_exttype_get_code(ql_obj_t self_in) {
    return ql_obj_new_int(native_exttype(self_in)->code);
}
static QL_DEFINE_CONST_FUN_OBJ_1(mod_msgpack_exttype_get_code_obj, mod_msgpack_exttype_get_code);

static ql_obj_t mod_msgpack_exttype_set_code(ql_obj_t self_in, ql_obj_t code_in) {
    ql_int_t code = ql_obj_get_int(code_in);
    // The range is tested on the wide ql_int_t before the value goes into the int32_t field, so a
    // huge number cannot be narrowed into range. 0 and 127 pass; -1 and 128 raise and leave the
    // old code in place.
    if (code < 0 || code > 127) {
        ql_raise_AttributeError(QL_MSG(code_outside_range));
    }
    native_exttype(self_in)->code = code;
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(mod_msgpack_exttype_set_code_obj, mod_msgpack_exttype_set_code);

// The slots are getter, setter and deleter in that order; None in the last one means the attribute
// has no deleter.
static const ql_obj_property_t mod_msgpack_exttype_code_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&mod_msgpack_exttype_get_code_obj), QL_OBJ_FROM_PTR(&mod_msgpack_exttype_set_code_obj),
     ql_const_none}};

static ql_obj_t mod_msgpack_exttype_get_data(ql_obj_t self_in) {
    return native_exttype(self_in)->data;
}
static QL_DEFINE_CONST_FUN_OBJ_1(mod_msgpack_exttype_get_data_obj, mod_msgpack_exttype_get_data);

static ql_obj_t mod_msgpack_exttype_set_data(ql_obj_t self_in, ql_obj_t data_in) {
    native_exttype(self_in)->data = data_in;
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(mod_msgpack_exttype_set_data_obj, mod_msgpack_exttype_set_data);

static const ql_obj_property_t mod_msgpack_exttype_data_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&mod_msgpack_exttype_get_data_obj), QL_OBJ_FROM_PTR(&mod_msgpack_exttype_set_data_obj),
     ql_const_none}};

static const ql_rom_map_elem_t mod_msgpack_exttype_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_code), QL_ROM_PTR(&mod_msgpack_exttype_code_obj)},
    {QL_ROM_QSTR(QL_QSTR_data), QL_ROM_PTR(&mod_msgpack_exttype_data_obj)},
};
static QL_DEFINE_CONST_DICT(mod_msgpack_exttype_locals_dict, mod_msgpack_exttype_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, QL_QSTR_ExtType, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         mod_msgpack_exttype_make_new, locals_dict, &mod_msgpack_exttype_locals_dict);
