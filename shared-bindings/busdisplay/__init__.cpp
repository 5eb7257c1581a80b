// The busdisplay module: displays driven over a display bus.
#include "py/runtime.h"
#include "shared-bindings/busdisplay/BusDisplay.h"
#include "shared-bindings/util/kit.h"

// Publishes the busdisplay module, whose one class is BusDisplay, by building its globals table
// and registering it under the module's name.
static const ql_rom_map_elem_t busdisplay_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_busdisplay)},
    {QL_ROM_QSTR(QL_QSTR_BusDisplay), QL_ROM_PTR(&busdisplay_busdisplay_type)},
};
BK_DEFINE_MODULE(busdisplay, busdisplay_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_busdisplay, ql_module_busdisplay);
