// ssl.SSLContext and ssl.create_default_context.
#include "shared-bindings/ssl/SSLContext.h"

#include "extmod/vfs.h"
#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/ssl/SSLSocket.h"

// Checks and converts the arguments of Python calls on a TLS context, then hands them to the
// common_hal functions, which work on the context object. Certificate and key files are read whole
// here, so the layer below gets their contents and no paths. The load calls and check_hostname
// store settings on the context for a later wrap_socket, which reads check_hostname back to decide
// whether a host name is required. The methods get their object through native_context, so self
// passes bk_checked before it is used.
static ssl_sslcontext_obj_t *native_context(ql_obj_t self_in) {
    return bk_checked<ssl_sslcontext_obj_t>(self_in);
}

static ql_obj_t ssl_sslcontext_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                        const ql_obj_t *args) {
    // Allows one positional argument and no keywords. The argument is never looked at, so
    // SSLContext() and SSLContext(x) set up the context alike.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 1, false));
    ssl_sslcontext_obj_t *self = ql_obj_malloc<ssl_sslcontext_obj_t>(&ssl_sslcontext_type);
    common_hal_ssl_sslcontext_construct(self);
    return QL_OBJ_FROM_PTR(self);
}

// A whole file's bytes, read through the filesystem.
static ql_obj_t read_file(ql_obj_t path) {
    // Binary mode makes read return the file's bytes unchanged, with no decoding to text.
    ql_obj_t open_args[2] = {path, QL_OBJ_NEW_QSTR(QL_QSTR_rb)};
    ql_obj_t file = ql_vfs_open(2, open_args, nullptr);
    ql_obj_t call[2];
    ql_load_method(file, QL_QSTR_read, call);
    // read without a size returns everything up to the end of the file as one object, so the heap
    // must have room for the whole file.
    ql_obj_t contents = ql_call_method_n_kw(0, 0, call);
    ql_obj_t close[2];
    ql_load_method(file, QL_QSTR_close, close);
    ql_call_method_n_kw(0, 0, close);
    ql_buffer_info_t bufinfo;
    // Only the check matters here: contents without a readable buffer raise now, not later in the
    // TLS layer. bufinfo itself is not used afterwards.
    ql_get_buffer_raise(contents, &bufinfo, QL_BUFFER_READ);
    return contents;
}

// load_cert_chain(certfile, keyfile=None): keyfile None reads the key from
// the certificate file.
static ql_obj_t ssl_sslcontext_load_cert_chain(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // The enum's order has to match the rows of allowed_args, because a parsed value is found by
    // its row number. The same holds for the other argument tables.
    enum { ARG_certfile, ARG_keyfile };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_certfile, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_keyfile, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is self, so parsing starts one further on and counts one fewer:
    // load_cert_chain("c.pem") arrives with n_args 2 and parses 1.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t cert = read_file(args[ARG_certfile].u_obj);
    // Without a key file both variables name the same object, so the certificate file is read
    // once, not twice.
    ql_obj_t key = args[ARG_keyfile].u_obj == ql_const_none ? cert : read_file(args[ARG_keyfile].u_obj);
    // The context is touched only after both files are read: a file that cannot be opened raises
    // above and leaves the earlier certificate and key in place.
    common_hal_ssl_sslcontext_load_cert_chain(native_context(pos_args[0]), cert, key);
    return ql_const_none;
}
// The 1 is the smallest argument count, self alone. A missing certfile is reported by the argument
// parser instead.
static QL_DEFINE_CONST_FUN_OBJ_KW(ssl_sslcontext_load_cert_chain_obj, 1, ssl_sslcontext_load_cert_chain);

// load_verify_locations(cafile=None, capath=None, cadata=None): only cadata,
// PEM text.  Empty text is refused: it would leave the peer unverified.
static ql_obj_t ssl_sslcontext_load_verify_locations(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_cafile, ARG_capath, ARG_cadata };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_cafile, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_capath, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_cadata, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // A given cafile or capath raises an error that names the argument. Ignoring it would let a
    // program believe that its CA file is in use.
    if (args[ARG_cafile].u_obj != ql_const_none) {
        ql_raise_NotImplementedError_varg(QL_MSG(name_of_missing_feature), (qstr)QL_QSTR_cafile);
    }
    if (args[ARG_capath].u_obj != ql_const_none) {
        ql_raise_NotImplementedError_varg(QL_MSG(name_of_missing_feature), (qstr)QL_QSTR_capath);
    }
    ql_obj_t cadata = args[ARG_cadata].u_obj;
    // An omitted cadata is None and ends here too, so a call without arguments is an error and not
    // a way to reset the CA data. Bytes are refused as well.
    if (!ql_obj_is_exact_str(cadata)) {
        bad_implicit_conversion(cadata);
    }
    // The TLS library reads the text up to its first NUL.
    if (*ql_obj_str_get_cstr(cadata) == '\0') {
        // Text that begins with a NUL also gets here, whatever its Python length.
        ql_raise_ValueError_varg(QL_MSG(q_must_not_be_empty), (qstr)QL_QSTR_cadata);
    }
    common_hal_ssl_sslcontext_load_verify_locations(native_context(pos_args[0]), cadata);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(ssl_sslcontext_load_verify_locations_obj, 1, ssl_sslcontext_load_verify_locations);

static ql_obj_t ssl_sslcontext_set_default_verify_paths(ql_obj_t self_in) {
    common_hal_ssl_sslcontext_set_default_verify_paths(native_context(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(ssl_sslcontext_set_default_verify_paths_obj, ssl_sslcontext_set_default_verify_paths);

static ql_obj_t ssl_sslcontext_get_check_hostname(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_ssl_sslcontext_get_check_hostname(native_context(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(ssl_sslcontext_get_check_hostname_obj, ssl_sslcontext_get_check_hostname);

static ql_obj_t ssl_sslcontext_set_check_hostname(ql_obj_t self_in, ql_obj_t value) {
    // Any object is accepted and judged by its truth value, so None and 0 switch the check off.
    common_hal_ssl_sslcontext_set_check_hostname(native_context(self_in), ql_obj_is_true(value));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(ssl_sslcontext_set_check_hostname_obj, ssl_sslcontext_set_check_hostname);

// The three entries are the getter, setter and deleter; None in the last place means the attribute
// cannot be deleted.
static const ql_obj_property_t ssl_sslcontext_check_hostname_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&ssl_sslcontext_get_check_hostname_obj), QL_OBJ_FROM_PTR(&ssl_sslcontext_set_check_hostname_obj),
     ql_const_none}};

// wrap_socket(sock, *, server_side=False, server_hostname=None).  A client
// that checks host names must say which name to check.
static ql_obj_t ssl_sslcontext_wrap_socket(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_sock, ARG_server_side, ARG_server_hostname };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_sock, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_server_side, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_server_hostname, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ssl_sslcontext_obj_t *self = native_context(pos_args[0]);
    // nullptr means that no name was given; the two checks below test this pointer, not the text.
    const char *server_hostname = nullptr;
    if (args[ARG_server_hostname].u_obj != ql_const_none) {
        server_hostname = ql_obj_str_get_cstr(args[ARG_server_hostname].u_obj);
    }
    bool server_side = args[ARG_server_side].u_bool;
    // The name is the one a client expects of its peer, so it has no meaning for a server. Both
    // checks come before the wrap call, so a refused combination leaves the socket untouched.
    if (server_side && server_hostname != nullptr) {
        ql_raise_ValueError(QL_MSG(server_side_context_cannot_have_hostname));
    }
    // With check_hostname off, a client may leave the name out, and nullptr goes on to the wrap
    // call. The setting is read now, so it must be changed before wrap_socket to affect this
    // check.
    if (!server_side && server_hostname == nullptr && common_hal_ssl_sslcontext_get_check_hostname(self)) {
        ql_raise_ValueError(QL_MSG(check_hostname_requires_server_hostname));
    }
    return QL_OBJ_FROM_PTR(
        common_hal_ssl_sslcontext_wrap_socket(self, args[ARG_sock].u_obj, server_side, server_hostname));
}
static QL_DEFINE_CONST_FUN_OBJ_KW(ssl_sslcontext_wrap_socket_obj, 1, ssl_sslcontext_wrap_socket);

static const ql_rom_map_elem_t ssl_sslcontext_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_load_cert_chain), QL_ROM_PTR(&ssl_sslcontext_load_cert_chain_obj)},
    {QL_ROM_QSTR(QL_QSTR_load_verify_locations), QL_ROM_PTR(&ssl_sslcontext_load_verify_locations_obj)},
    {QL_ROM_QSTR(QL_QSTR_set_default_verify_paths), QL_ROM_PTR(&ssl_sslcontext_set_default_verify_paths_obj)},
    {QL_ROM_QSTR(QL_QSTR_check_hostname), QL_ROM_PTR(&ssl_sslcontext_check_hostname_obj)},
    {QL_ROM_QSTR(QL_QSTR_wrap_socket), QL_ROM_PTR(&ssl_sslcontext_wrap_socket_obj)},
};
static QL_DEFINE_CONST_DICT(ssl_sslcontext_locals_dict, ssl_sslcontext_locals_dict_table);

// The flag belongs with the check_hostname property: it tells attribute access that the locals
// dict holds accessors to run and not just plain values.
QL_DEFINE_CONST_OBJ_TYPE(ssl_sslcontext_type, QL_QSTR_SSLContext, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         ssl_sslcontext_make_new, locals_dict, &ssl_sslcontext_locals_dict);
