// The fourwire module: the SPI display bus.
#include "py/runtime.h"
#include "shared-bindings/fourwire/FourWire.h"
#include "shared-bindings/util/kit.h"

// Maps the module's own name and the FourWire type to Python names and registers the table under
// fourwire for import.
static const ql_rom_map_elem_t fourwire_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_fourwire)},
    {QL_ROM_QSTR(QL_QSTR_FourWire), QL_ROM_PTR(&fourwire_fourwire_type)},
};
BK_DEFINE_MODULE(fourwire, fourwire_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_fourwire, ql_module_fourwire);
