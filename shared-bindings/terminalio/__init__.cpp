// The terminalio module: the tile-grid terminal and the built-in font.
#include "py/runtime.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-bindings/util/kit.h"

// Maps the module's names to objects that already exist: Terminal is a type to be called, whereas
// FONT is one shared font object that scripts use without constructing it.
static const ql_rom_map_elem_t terminalio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_terminalio)},
    {QL_ROM_QSTR(QL_QSTR_Terminal), QL_ROM_PTR(&terminalio_terminal_type)},
    {QL_ROM_QSTR(QL_QSTR_FONT), QL_ROM_PTR(&supervisor_terminal_font)},
};
BK_DEFINE_MODULE(terminalio, terminalio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_terminalio, ql_module_terminalio);
