// The tilepalettemapper module: one class, TilePaletteMapper.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

static const ql_rom_map_elem_t tilepalettemapper_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_tilepalettemapper)},
    {QL_ROM_QSTR(QL_QSTR_TilePaletteMapper), QL_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
static QL_DEFINE_CONST_DICT(tilepalettemapper_module_globals, tilepalettemapper_module_globals_table);

extern const ql_obj_module_t ql_module_tilepalettemapper;
const ql_obj_module_t ql_module_tilepalettemapper = {
    {&ql_type_module}, const_cast<ql_obj_dict_t *>(&tilepalettemapper_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_tilepalettemapper, ql_module_tilepalettemapper);
