// The ssl module: TLS contexts; their sockets come from wrap_socket.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/ssl/SSLContext.h"
#include "shared-bindings/util/kit.h"

// Makes a context by the same two steps as calling SSLContext(), allocation and then common_hal
// construction, so both start with the same settings. The table below gives Python this function
// and the context type as the ssl module.
static ql_obj_t ssl_create_default_context(void) {
    ssl_sslcontext_obj_t *self = ql_obj_malloc<ssl_sslcontext_obj_t>(&ssl_sslcontext_type);
    common_hal_ssl_sslcontext_construct(self);
    return QL_OBJ_FROM_PTR(self);
}
static QL_DEFINE_CONST_FUN_OBJ_0(ssl_create_default_context_obj, ssl_create_default_context);

static const ql_rom_map_elem_t ssl_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_ssl)},
    {QL_ROM_QSTR(QL_QSTR_create_default_context), QL_ROM_PTR(&ssl_create_default_context_obj)},
    {QL_ROM_QSTR(QL_QSTR_SSLContext), QL_ROM_PTR(&ssl_sslcontext_type)},
};
BK_DEFINE_MODULE(ssl, ssl_globals_table);
QL_REGISTER_MODULE(QL_QSTR_ssl, ql_module_ssl);
