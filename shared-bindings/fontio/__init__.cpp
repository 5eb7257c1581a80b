// The fontio module: the fixed-cell font type and the glyph description.
#include "py/runtime.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/fontio/Glyph.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t fontio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_fontio)},
    {QL_ROM_QSTR(QL_QSTR_BuiltinFont), QL_ROM_PTR(&fontio_builtinfont_type)},
    {QL_ROM_QSTR(QL_QSTR_Glyph), QL_ROM_PTR(&fontio_glyph_type)},
};
BK_DEFINE_MODULE(fontio, fontio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_fontio, ql_module_fontio);
