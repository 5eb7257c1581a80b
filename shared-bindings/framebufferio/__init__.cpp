// The framebufferio module: displays whose pixels live in a framebuffer.
#include "py/runtime.h"
#include "shared-bindings/framebufferio/FramebufferDisplay.h"
#include "shared-bindings/util/kit.h"

// Puts the display type into a constant globals table and registers that table as a module under
// its qstr, so Python reaches the class as a module attribute.
static const ql_rom_map_elem_t framebufferio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_framebufferio)},
    {QL_ROM_QSTR(QL_QSTR_FramebufferDisplay), QL_ROM_PTR(&framebufferio_framebufferdisplay_type)},
};
BK_DEFINE_MODULE(framebufferio, framebufferio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_framebufferio, ql_module_framebufferio);
