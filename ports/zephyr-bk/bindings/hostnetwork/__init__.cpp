// The hostnetwork module: the board's network interface.
#include "bindings/hostnetwork/HostNetwork.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/util/kit.h"

// Makes the module importable: a constant globals table with the module's name and its one class
// is wrapped as a module object, which is then registered under that name.
static const ql_rom_map_elem_t hostnetwork_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_hostnetwork)},
    {QL_ROM_QSTR(QL_QSTR_HostNetwork), QL_ROM_PTR(&hostnetwork_hostnetwork_type)},
};
BK_DEFINE_MODULE(hostnetwork, hostnetwork_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_hostnetwork, ql_module_hostnetwork);
