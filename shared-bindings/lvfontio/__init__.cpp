// The lvfontio module: bitmap fonts read from the drive.
#include "py/runtime.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t lvfontio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_lvfontio)},
    {QL_ROM_QSTR(QL_QSTR_OnDiskFont), QL_ROM_PTR(&lvfontio_ondiskfont_type)},
};
BK_DEFINE_MODULE(lvfontio, lvfontio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_lvfontio, ql_module_lvfontio);
