// The socketpool module: sockets over a network interface.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"
#include "shared-bindings/util/kit.h"

// Publishes the module to Python: a constant table maps its name and its two types to ROM objects,
// and the two lines after it turn the table into a module and register it.
static const ql_rom_map_elem_t socketpool_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_socketpool)},
    {QL_ROM_QSTR(QL_QSTR_SocketPool), QL_ROM_PTR(&socketpool_socketpool_type)},
    {QL_ROM_QSTR(QL_QSTR_Socket), QL_ROM_PTR(&socketpool_socket_type)},
};
BK_DEFINE_MODULE(socketpool, socketpool_globals_table);
QL_REGISTER_MODULE(QL_QSTR_socketpool, ql_module_socketpool);
