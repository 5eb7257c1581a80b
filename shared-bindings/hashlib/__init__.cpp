// The hashlib module: new(name, data=None) for "sha1" and "sha256".
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/hashlib/Hash.h"
#include "shared-bindings/util/kit.h"

// Creates hash objects: it checks the name, allocates the record, starts the algorithm and feeds
// in the optional initial data, so new(name, data) gives the same state as new(name) followed by
// update(data). The record reaches the caller only once its algorithm has started, which its
// methods rely on.
static ql_obj_t hashlib_new(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_name, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_data, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t name_in = args[ARG_name].u_obj;
    // A name given as bytes, for instance, is refused and not converted.
    if (!ql_obj_is_exact_str(name_in)) {
        bad_implicit_conversion(name_in);
    }
    hashlib_hash_obj_t *self = ql_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    // False covers a name that does not match exactly, such as "SHA256", as well as a failure of
    // the crypto core; both raise the same ValueError.
    if (!common_hal_hashlib_new(self, ql_obj_str_get_cstr(name_in))) {
        ql_raise_ValueError(QL_MSG(unsupported_hash_algorithm));
    }
    if (args[ARG_data].u_obj != ql_const_none) {
        ql_buffer_info_t bufinfo;
        ql_get_buffer_raise(args[ARG_data].u_obj, &bufinfo, QL_BUFFER_READ);
        common_hal_hashlib_hash_update(self, static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    }
    return QL_OBJ_FROM_PTR(self);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 1, hashlib_new);

static const ql_rom_map_elem_t hashlib_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_hashlib)},
    {QL_ROM_QSTR(QL_QSTR_new), QL_ROM_PTR(&hashlib_new_obj)},
};
BK_DEFINE_MODULE(hashlib, hashlib_globals_table);
QL_REGISTER_MODULE(QL_QSTR_hashlib, ql_module_hashlib);
