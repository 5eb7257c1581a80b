// The tilepalettemapper module: one class, TilePaletteMapper.
#include "py/runtime.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"
#include "shared-bindings/util/kit.h"

// Makes the tilepalettemapper module importable from a constant table holding its own name and the
// TilePaletteMapper type, which scripts call to create a mapper.
static const ql_rom_map_elem_t tilepalettemapper_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_tilepalettemapper)},
    {QL_ROM_QSTR(QL_QSTR_TilePaletteMapper), QL_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
BK_DEFINE_MODULE(tilepalettemapper, tilepalettemapper_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_tilepalettemapper, ql_module_tilepalettemapper);
