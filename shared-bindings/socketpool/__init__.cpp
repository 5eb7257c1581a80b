// The socketpool module: sockets over a network interface.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"

static const ql_rom_map_elem_t socketpool_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_socketpool)},
    {QL_ROM_QSTR(QL_QSTR_SocketPool), QL_ROM_PTR(&socketpool_socketpool_type)},
    {QL_ROM_QSTR(QL_QSTR_Socket), QL_ROM_PTR(&socketpool_socket_type)},
};
static QL_DEFINE_CONST_DICT(socketpool_globals, socketpool_globals_table);

extern const ql_obj_module_t ql_module_socketpool;
const ql_obj_module_t ql_module_socketpool = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&socketpool_globals)};
QL_REGISTER_MODULE(QL_QSTR_socketpool, ql_module_socketpool);
