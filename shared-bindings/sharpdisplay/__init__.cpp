// The sharpdisplay module: the memory-display framebuffer.
#include "py/runtime.h"
#include "shared-bindings/sharpdisplay/SharpMemoryFramebuffer.h"
#include "shared-bindings/util/kit.h"

// Builds the module's globals, its name and the framebuffer type, and registers the module under
// the name sharpdisplay so that an import finds it.
static const ql_rom_map_elem_t sharpdisplay_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_sharpdisplay)},
    {QL_ROM_QSTR(QL_QSTR_SharpMemoryFramebuffer), QL_ROM_PTR(&sharpdisplay_framebuffer_type)},
};
BK_DEFINE_MODULE(sharpdisplay, sharpdisplay_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_sharpdisplay, ql_module_sharpdisplay);
