// The epaperdisplay module: electronic-paper displays.
#include "py/runtime.h"
#include "shared-bindings/epaperdisplay/EPaperDisplay.h"
#include "shared-bindings/util/kit.h"

// Maps the module's own name and its one display type to Python names, then registers the table so
// that an import of epaperdisplay finds them.
static const ql_rom_map_elem_t epaperdisplay_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_epaperdisplay)},
    {QL_ROM_QSTR(QL_QSTR_EPaperDisplay), QL_ROM_PTR(&epaperdisplay_epaperdisplay_type)},
};
BK_DEFINE_MODULE(epaperdisplay, epaperdisplay_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_epaperdisplay, ql_module_epaperdisplay);
