// The analogio module: AnalogIn and AnalogOut.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/analogio/AnalogIn.h"
#include "shared-bindings/util/kit.h"

// Builds the constant name table of the analogio module and registers it, so that the two types,
// each defined in its own binding, can be reached as its attributes.
static const ql_rom_map_elem_t analogio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_analogio)},
    {QL_ROM_QSTR(QL_QSTR_AnalogIn), QL_ROM_PTR(&analogio_analogin_type)},
    {QL_ROM_QSTR(QL_QSTR_AnalogOut), QL_ROM_PTR(&analogio_analogout_type)},
};
BK_DEFINE_MODULE(analogio, analogio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_analogio, ql_module_analogio);
