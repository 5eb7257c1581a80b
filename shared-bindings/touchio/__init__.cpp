// The touchio module: TouchIn.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/touchio/TouchIn.h"
#include "shared-bindings/util/kit.h"

// Makes the touchio module importable through a constant table that offers the TouchIn type next
// to the module's own name.
static const ql_rom_map_elem_t touchio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_touchio)},
    {QL_ROM_QSTR(QL_QSTR_TouchIn), QL_ROM_PTR(&touchio_touchin_type)},
};
BK_DEFINE_MODULE(touchio, touchio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_touchio, ql_module_touchio);
