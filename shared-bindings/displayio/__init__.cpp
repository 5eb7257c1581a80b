// The displayio module: the scene graph's types.
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/util/kit.h"

static const ql_rom_map_elem_t displayio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_displayio)},
    {QL_ROM_QSTR(QL_QSTR_Bitmap), QL_ROM_PTR(&displayio_bitmap_type)},
    {QL_ROM_QSTR(QL_QSTR_ColorConverter), QL_ROM_PTR(&displayio_colorconverter_type)},
    {QL_ROM_QSTR(QL_QSTR_Colorspace), QL_ROM_PTR(&displayio_colorspace_type)},
    {QL_ROM_QSTR(QL_QSTR_Group), QL_ROM_PTR(&displayio_group_type)},
    {QL_ROM_QSTR(QL_QSTR_OnDiskBitmap), QL_ROM_PTR(&displayio_ondiskbitmap_type)},
    {QL_ROM_QSTR(QL_QSTR_Palette), QL_ROM_PTR(&displayio_palette_type)},
    {QL_ROM_QSTR(QL_QSTR_TileGrid), QL_ROM_PTR(&displayio_tilegrid_type)},
};
BK_DEFINE_MODULE(displayio, displayio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_displayio, ql_module_displayio);
