// The hostnetwork module: the board's network interface.
#include "bindings/hostnetwork/HostNetwork.h"
#include "py/objdict.h"
#include "py/objmodule.h"

static const ql_rom_map_elem_t hostnetwork_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_hostnetwork)},
    {QL_ROM_QSTR(QL_QSTR_HostNetwork), QL_ROM_PTR(&hostnetwork_hostnetwork_type)},
};
static QL_DEFINE_CONST_DICT(hostnetwork_module_globals, hostnetwork_module_globals_table);

extern const ql_obj_module_t ql_module_hostnetwork;
const ql_obj_module_t ql_module_hostnetwork = {{&ql_type_module},
                                               const_cast<ql_obj_dict_t *>(&hostnetwork_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_hostnetwork, ql_module_hostnetwork);
