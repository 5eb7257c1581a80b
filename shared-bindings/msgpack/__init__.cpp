// The msgpack module: pack and unpack on streams, and ExtType.
#include "shared-module/msgpack/__init__.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/msgpack/ExtType.h"
#include "shared-bindings/util/kit.h"

// Parses the Python arguments of pack and unpack and passes them to the shared msgpack
// implementation, which does the encoding and decoding. Both work on a stream object: pack writes
// to it and returns None, unpack reads from it and returns the decoded object.
extern const ql_obj_module_t ql_module_msgpack;

static ql_obj_t mod_msgpack_pack(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // These indexes follow the row order of allowed_args, so the two must be changed together.
    // ARG_buffer is the argument that scripts call `stream`.
    enum { ARG_obj, ARG_buffer, ARG_default };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_obj, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_stream, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_default, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    common_hal_msgpack_pack(args[ARG_obj].u_obj, args[ARG_buffer].u_obj, args[ARG_default].u_obj);
    return ql_const_none;
}
// The 0 asks for no positional arguments, so obj and stream may also be given by keyword; the
// REQUIRED flags still make sure both are present.
static QL_DEFINE_CONST_FUN_OBJ_KW(mod_msgpack_pack_obj, 0, mod_msgpack_pack);

static ql_obj_t mod_msgpack_unpack(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_buffer, ARG_ext_hook, ARG_use_list };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_stream, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_ext_hook, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_use_list, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // When left out, ext_hook arrives as None and use_list as true; both can be given only by
    // keyword.
    return common_hal_msgpack_unpack(args[ARG_buffer].u_obj, args[ARG_ext_hook].u_obj, args[ARG_use_list].u_bool);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(mod_msgpack_unpack_obj, 0, mod_msgpack_unpack);

static const ql_rom_map_elem_t ql_module_msgpack_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_msgpack)},
    {QL_ROM_QSTR(QL_QSTR_ExtType), QL_ROM_PTR(&mod_msgpack_exttype_type)},
    {QL_ROM_QSTR(QL_QSTR_pack), QL_ROM_PTR(&mod_msgpack_pack_obj)},
    {QL_ROM_QSTR(QL_QSTR_unpack), QL_ROM_PTR(&mod_msgpack_unpack_obj)},
};
BK_DEFINE_MODULE(msgpack, ql_module_msgpack_globals_table);
QL_REGISTER_MODULE(QL_QSTR_msgpack, ql_module_msgpack);
